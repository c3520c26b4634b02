#include "link/frame_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "link/answer.h"
#include "link/reply.h"
#include "link/reply_pairing.h"

namespace krv {
namespace {

using test::wire;
using Kind = ReplyParts::Kind;
using Status = ReplyReading::Status;

// Replies as the printer writes them, check characters included (the sums
// are the ones the protocol document works through).
struct ReplyCase {
  const char* name;
  std::string bytes;
  std::size_t dc2;
  std::string echo;
  std::string fiscalStatus;
  Kind kind;
  std::vector<std::string> fields;
  int error;
  std::string check;
  bool checkOk;
};

class ReplyReadingTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReadingTest, SplitsIntoItsParts) {
  const ReplyCase& c = GetParam();
  const ReplyReading r = readReply(c.bytes, true);
  ASSERT_EQ(r.status, Status::complete) << r.problem;
  EXPECT_EQ(r.used, c.bytes.size());
  EXPECT_EQ(r.parts.dc2, c.dc2);
  EXPECT_EQ(r.parts.stray, "");
  EXPECT_EQ(r.parts.echo, c.echo);
  EXPECT_EQ(r.parts.printerStatus, "0080");
  EXPECT_EQ(r.parts.fiscalStatus, c.fiscalStatus);
  EXPECT_EQ(r.parts.kind, c.kind);
  EXPECT_EQ(r.parts.fields, c.fields);
  EXPECT_EQ(r.parts.error, c.error);
  EXPECT_EQ(r.parts.check, c.check);
  EXPECT_EQ(r.parts.checkOk(), c.checkOk);
}

const std::string kLongData(300, '\xFF');

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyReadingTest,
    ::testing::Values(
        ReplyCase{"DoneAfterDc2",
                  wire("<DC2><DC2><DC2><STX>!@<FS>0080<FS>3600<ETX>022F"),
                  3,
                  wire("<STX>!@<FS>"),
                  "3600",
                  Kind::done,
                  {},
                  -1,
                  "022F",
                  true},
        // 'C' sent alone: the echo holds the request's ETX, the reply a second one.
        ReplyCase{
            "EchoHoldingEtx",
            wire("<STX>!C<ETX>0080<FS>0600<FS>0<FS>0<FS>0<FS>0<FS>1600<FS>0<FS>0<FS>800<FS>"
                 "0<FS>0<FS>3100<FS>0<FS>0<FS>0<FS>0<ETX>081D"),
            0,
            wire("<STX>!C<ETX>"),
            "0600",
            Kind::data,
            {"0", "0", "0", "0", "1600", "0", "0", "800", "0", "0", "3100", "0", "0", "0", "0"},
            -1,
            "081D",
            true},
        ReplyCase{"Refused",
                  wire("<STX>!Z<FS>0080<FS>8620<FS>ERROR 0<ETX>0446"),
                  0,
                  wire("<STX>!Z<FS>"),
                  "8620",
                  Kind::refused,
                  {},
                  0,
                  "0446",
                  true},
        ReplyCase{"EmptyDataIsOneEmptyField",
                  wire("<STX>#E<FS>0080<FS>0600<FS><ETX>024F"),
                  0,
                  wire("<STX>#E<FS>"),
                  "0600",
                  Kind::data,
                  {""},
                  -1,
                  "024F",
                  true},
        // "ERROR" followed by anything but a field number is data.
        ReplyCase{"ErrorLikeData",
                  wire("<STX>!8<FS>0080<FS>0600<FS>ERROR x<ETX>0462"),
                  0,
                  wire("<STX>!8<FS>"),
                  "0600",
                  Kind::data,
                  {"ERROR x"},
                  -1,
                  "0462",
                  true},
        ReplyCase{"IdentificationByte",
                  wire("<STX>!<128><ETX>0080<FS>0600<FS>B<ETX>02B1"),
                  0,
                  wire("<STX>!<128><ETX>"),
                  "0600",
                  Kind::data,
                  {"B"},
                  -1,
                  "02B1",
                  true},
        ReplyCase{"WrongCheck",
                  wire("<STX>!{<FS>0080<FS>0600<ETX>0000"),
                  0,
                  wire("<STX>!{<FS>"),
                  "0600",
                  Kind::done,
                  {},
                  -1,
                  "0000",
                  false},
        // The line ended two digits into the check characters.
        ReplyCase{"CheckCutShortAtEnd",
                  wire("<STX>!{<FS>0080<FS>0600<ETX>02"),
                  0,
                  wire("<STX>!{<FS>"),
                  "0600",
                  Kind::done,
                  {},
                  -1,
                  "02",
                  false},
        // A sum past FFFF: five digits.
        ReplyCase{"FiveDigitCheck",
                  encodeReply(wire("<STX>!8<FS>"), "0600", Answer::data(kLongData)),
                  0,
                  wire("<STX>!8<FS>"),
                  "0600",
                  Kind::data,
                  {kLongData},
                  -1,
                  "12D14",
                  true}),
    [](const auto& info) { return info.param.name; });

// A stream of replies read one after the other, as a tap reads its line.
TEST(ReplyReadingTest, ReadsAStreamOneReplyAtATime) {
  const std::string first = wire("<DC2><DC2><DC2><STX>!@<FS>0080<FS>3600<ETX>022F");
  const std::string second = wire("<STX>\"A<FS>0080<FS>3600<ETX>0231");
  std::string line = first + second;

  ReplyReading r = readReply(line);
  ASSERT_EQ(r.status, Status::complete);
  EXPECT_EQ(r.used, first.size());
  line.erase(0, r.used);
  r = readReply(line);
  ASSERT_EQ(r.status, Status::complete);
  EXPECT_EQ(r.parts.echo, wire("<STX>\"A<FS>"));
  EXPECT_EQ(r.used, line.size());

  // Every prefix of a reply waits for more; none is taken for a reply.
  for (std::size_t n = 0; n < second.size(); ++n) {
    EXPECT_EQ(readReply(second.substr(0, n)).status, Status::incomplete) << n;
  }
}

struct BadReplyCase {
  const char* name;
  std::string bytes;
  bool atEnd;
  std::size_t used;  // what to skip before reading again
};

class BadReplyTest : public ::testing::TestWithParam<BadReplyCase> {};

TEST_P(BadReplyTest, IsMalformedAndSaysHowFarToSkip) {
  const ReplyReading r = readReply(GetParam().bytes, GetParam().atEnd);
  EXPECT_EQ(r.status, Status::malformed);
  EXPECT_EQ(r.used, GetParam().used);
  EXPECT_FALSE(r.problem.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(
        // The next reply's STX before this one's ETX: skip to it.
        BadReplyCase{"CutShortByNextStx", wire("<STX>!{<FS>00<STX>\"{<FS>0080"), false, 6},
        BadReplyCase{"NoFsAfterPrinterStatus", wire("<STX>!{<FS>00800600<ETX>0000"), false, 13},
        BadReplyCase{"NoiseAtEnd", "garbage", true, 7}, BadReplyCase{"NothingAtEnd", "", true, 0},
        BadReplyCase{"EndsBeforeEtx", wire("<STX>!{<FS>0080"), true, 8},
        BadReplyCase{"NoEtxWithinAReply", wire("<STX>!8<FS>") + std::string(kMaxReply, 'x'), false,
                     kMaxReply + 4}),
    [](const auto& info) { return info.param.name; });

struct RequestCase {
  const char* name;
  std::string bytes;
  bool atEnd;
  ReadStatus status;
  Skipped skipped;
  std::size_t used;
  std::string frame;  // complete: its STX through its ETX
  std::string check;
  bool checked;
};

class ReadRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ReadRequestTest, ReadsTheFirstFrameAsThePrinterDoes) {
  const RequestCase& c = GetParam();
  const RequestReading r = readRequest(c.bytes, c.atEnd);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.skipped, c.skipped);
  EXPECT_EQ(r.used, c.used);
  EXPECT_EQ(r.parts.frame, c.frame);
  EXPECT_EQ(r.parts.check, c.check);
  EXPECT_EQ(r.checked, c.checked);
}

const std::string kDrawer = wire("<STX>!{<FS><ETX>00BD");
const std::string kDrawerFrame = wire("<STX>!{<FS><ETX>");
// A frame whose ETX is its last possible byte, and one a byte longer.
const std::string kLongest = wire("<STX>!") + std::string(kMaxFrame - 3, 'x') + wire("<ETX>");
const std::string kOneTooLong = wire("<STX>!") + std::string(kMaxFrame - 2, 'x') + wire("<ETX>");

using S = ReadStatus;
using K = Skipped;

INSTANTIATE_TEST_SUITE_P(
    Requests, ReadRequestTest,
    ::testing::Values(
        RequestCase{"Whole", kDrawer, false, S::complete, K::none, 9, kDrawerFrame, "00BD", true},
        RequestCase{"FollowedByAnother", kDrawer + kDrawer, false, S::complete, K::none, 9,
                    kDrawerFrame, "00BD", true},
        RequestCase{"NoiseFirst", "xy" + kDrawer, false, S::malformed, K::noise, 2, "", "", false},
        RequestCase{"NoiseOnly", "noise", false, S::malformed, K::noise, 5, "", "", false},
        // A host that went away mid-frame: its next STX starts over.
        RequestCase{"HalfFrameThenFrame", wire("<STX>!B<FS>Caf") + kDrawer, false, S::malformed,
                    K::cutShort, 7, "", "", false},
        RequestCase{"StxInTheSequencePlace", wire("<STX><STX>!{<FS><ETX>00BD"), false, S::malformed,
                    K::cutShort, 1, "", "", false},
        // The printer takes an ETX right after the STX for a frame's end:
        // a frame with nothing in it, the next bytes its check characters.
        RequestCase{"EtxInTheSequencePlace", wire("<STX><ETX>{<FS><ETX>00BD"), false, S::complete,
                    K::none, 6, wire("<STX><ETX>"), wire("{<FS><ETX>0"), true},
        RequestCase{"CheckCutByNextStx", wire("<STX>!{<FS><ETX>00<STX>"), false, S::complete,
                    K::none, 7, kDrawerFrame, "00", true},
        // Complete at the ETX (the printer answers then), its check
        // characters still to come.
        RequestCase{"CheckStillComing", wire("<STX>!{<FS><ETX>00"), false, S::complete, K::none, 7,
                    kDrawerFrame, "00", false},
        RequestCase{"CheckCutByTheEnd", wire("<STX>!{<FS><ETX>00"), true, S::complete, K::none, 7,
                    kDrawerFrame, "00", true},
        RequestCase{"PayloadStillComing", wire("<STX>!{<FS>"), false, S::incomplete, K::none, 0, "",
                    "", false},
        RequestCase{"PayloadCutByTheEnd", wire("<STX>!{<FS>"), true, S::malformed, K::unfinished, 4,
                    "", "", false},
        RequestCase{"LongestFrame", kLongest + "0000", false, S::complete, K::none, kMaxFrame + 4,
                    kLongest, "0000", true},
        // Its ETX past a frame's length: given up with what follows it up
        // to the next STX.
        RequestCase{"OneByteTooLong", kOneTooLong + "0000" + kDrawer, false, S::malformed,
                    K::tooLong, kMaxFrame + 5, "", "", false},
        RequestCase{"TooLongStillComing", wire("<STX>!") + std::string(kMaxFrame, 'x'), false,
                    S::malformed, K::tooLong, kMaxFrame + 2, "", "", false},
        RequestCase{"NotYetTooLong", wire("<STX>!") + std::string(kMaxFrame - 3, 'x'), false,
                    S::incomplete, K::none, 0, "", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(RequestPartsTest, CutFieldsAndVerifyTheCheck) {
  // Worked through in the protocol document: the drawer, sum 00BD.
  RequestReading r = readRequest(kDrawer);
  ASSERT_EQ(r.status, ReadStatus::complete);
  EXPECT_EQ(r.parts.sequence(), '!');
  EXPECT_EQ(r.parts.command(), '{');
  EXPECT_EQ(r.parts.head, wire("<STX>!{<FS>"));
  EXPECT_EQ(r.parts.fields(), (std::vector<std::string_view>{"{", ""}));
  EXPECT_TRUE(r.parts.checkOk());

  const std::string item = wire("<STX>\"B<FS>Cafe<FS>1000<FS>250<FS>1600<FS><ETX>0000");
  r = readRequest(item);
  EXPECT_EQ(r.parts.fields(),
            (std::vector<std::string_view>{"B", "Cafe", "1000", "250", "1600", ""}));
  EXPECT_EQ(r.parts.expectedCheck(), "0483");
  EXPECT_FALSE(r.parts.checkOk());

  const std::string identification = wire("<STX>!<128><ETX>00A6");
  r = readRequest(identification);
  EXPECT_EQ(r.parts.command(), 128);
  EXPECT_TRUE(r.parts.checkOk());

  const std::string empty = wire("<STX>!<ETX>");  // empty payload, check characters lost
  r = readRequest(empty, true);
  EXPECT_EQ(r.parts.command(), -1);
  EXPECT_EQ(r.parts.fields(), std::vector<std::string_view>{""});
  EXPECT_FALSE(r.parts.checkOk());

  // Nothing in it: no sequence character, no payload; the reply echoes
  // the four bytes from its STX, whatever they are.
  const std::string nothing = wire("<STX><ETX>00BD");
  r = readRequest(nothing);
  EXPECT_EQ(r.parts.sequence(), -1);
  EXPECT_EQ(r.parts.payload(), "");
  EXPECT_EQ(r.parts.head, wire("<STX><ETX>00"));
}

// One rule pairs replies with requests for explain, replay and the tap.
struct PairingCase {
  const char* name;
  std::vector<std::string> waiting;  // heads, oldest first
  std::string echo;
  std::vector<int> unanswered;  // indexes into waiting
  int answers;                  // -1: nothing was waiting
  std::size_t left;             // still waiting after it
};

class ReplyPairingTest : public ::testing::TestWithParam<PairingCase> {};

TEST_P(ReplyPairingTest, GivesEachReplyItsRequest) {
  struct Sent {
    std::string head;
    int index;
  };
  const PairingCase& c = GetParam();
  ReplyPairing<Sent> pairing(16);
  for (std::size_t i = 0; i < c.waiting.size(); ++i) {
    EXPECT_FALSE(pairing.sent({c.waiting[i], static_cast<int>(i)}));
  }
  const auto paired = pairing.replied(c.echo);
  std::vector<int> unanswered;
  for (const Sent& s : paired.unanswered) unanswered.push_back(s.index);
  EXPECT_EQ(unanswered, c.unanswered);
  EXPECT_EQ(paired.request ? paired.request->index : -1, c.answers);
  EXPECT_EQ(pairing.finish().size(), c.left);
}

const std::string kHeadA = wire("<STX>!{<FS>");
const std::string kHeadB = wire("<STX>\"{<FS>");
const std::string kHeadC = wire("<STX>#{<FS>");

INSTANTIATE_TEST_SUITE_P(
    Pairs, ReplyPairingTest,
    ::testing::Values(PairingCase{"TheOldest", {kHeadA, kHeadB}, kHeadA, {}, 0, 1},
                      // The printer passed the first by: it got no reply.
                      PairingCase{"ALaterOne", {kHeadA, kHeadB, kHeadC}, kHeadC, {0, 1}, 2, 0},
                      // A retry with the same head: the oldest of them.
                      PairingCase{"ARetry", {kHeadA, kHeadA}, kHeadA, {}, 0, 1},
                      // An echo no request carries: the oldest, whose echo then differs.
                      PairingCase{"AnEchoOfNone", {kHeadA, kHeadB}, kHeadC, {}, 0, 1},
                      PairingCase{"NothingWaiting", {}, kHeadA, {}, -1, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ReplyPairingTest, PastItsBoundTheOldestIsGivenUp) {
  struct Sent {
    std::string head;
  };
  ReplyPairing<Sent> pairing(2);
  EXPECT_FALSE(pairing.sent({kHeadA}));
  EXPECT_FALSE(pairing.sent({kHeadB}));
  const std::optional<Sent> givenUp = pairing.sent({kHeadC});
  ASSERT_TRUE(givenUp);
  EXPECT_EQ(givenUp->head, kHeadA);
  ASSERT_NE(pairing.oldest(), nullptr);
  EXPECT_EQ(pairing.oldest()->head, kHeadB);
}

}  // namespace
}  // namespace krv
