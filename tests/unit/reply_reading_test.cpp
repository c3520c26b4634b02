/*
 * Checks how raw bytes on the printer line are cut into frames and split into parts, in both
 * directions. readReply takes a printer reply apart, cutRequest finds the first host frame in a
 * buffer, and readRequest splits one such frame into fields. The two cutting functions report in
 * used how many bytes the caller drops before reading again, and take a flag saying that no more
 * bytes will come. That flag separates an incomplete reading, which waits, from a malformed or
 * shortened one. The tables give the expected parts for given bytes.
 */
#include "link/reply_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "link/answer.h"
#include "link/reply.h"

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
  // DC2 bytes ahead of the STX. They are counted apart, so they show up neither in the echo nor in
  // stray, and the check leaves them out: in DoneAfterDc2 the sum from STX through ETX is 559, hex
  // 022F, without the three DC2.
  std::size_t dc2;
  // Runs from the STX through the separator after the command, which is an FS or, when the command
  // was sent alone, the request's ETX.
  std::string echo;
  std::string fiscalStatus;
  Kind kind;
  std::vector<std::string> fields;
  // The number after "ERROR " in a refusal, or -1 when the reply is no refusal. 0 is a real error
  // number, so it cannot stand for none.
  int error;
  std::string check;
  bool checkOk;
};

class ReplyReadingTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReadingTest, SplitsIntoItsParts) {
  const ReplyCase& c = GetParam();
  // The end flag is set because CheckCutShortAtEnd has just two check digits. Without the flag
  // such a reply would be incomplete, still waiting for the rest.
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

// Long enough to push the sum over four hex digits: 300 times 255 is 76500, and the bytes around
// the data add 576, which makes 77076 or hex 12D14.
const std::string kLongData(300, '\xFF');

// The FS after the fiscal status decides the kind. Without it the reply is done and has no fields;
// with nothing behind it, it is data with one empty field. A wrong check does not spoil the
// reading: WrongCheck sums to 0267 but carries 0000, and is still complete, with checkOk false. In
// EchoHoldingEtx the first ETX belongs to the echo, so a reader that stopped there would lose the
// status and the fifteen fields.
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
  // Dropping exactly the used bytes must leave the buffer at the next STX. One byte too few or too
  // many would spoil the second reply.
  line.erase(0, r.used);
  r = readReply(line);
  ASSERT_EQ(r.status, Status::complete);
  EXPECT_EQ(r.parts.echo, wire("<STX>\"A<FS>"));
  EXPECT_EQ(r.used, line.size());

  // Every prefix of a reply waits for more; none is taken for a reply.
  for (std::size_t n = 0; n < second.size(); ++n) {
    // The longest prefix lacks just the last check digit, so an ETX alone does not complete a
    // reply. The empty prefix is incomplete here, while the same empty input is malformed once the
    // line has ended (NothingAtEnd).
    EXPECT_EQ(readReply(second.substr(0, n)).status, Status::incomplete) << n;
  }
}

struct BadReplyCase {
  const char* name;
  std::string bytes;
  // True when the line has closed, so that what is missing will not come any more.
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

// The skip is counted in bytes on the wire. CutShortByNextStx drops the six bytes before the
// second STX and so saves the reply that starts there. NoFsAfterPrinterStatus drops 4 bytes of
// head, 8 digits and the ETX, 13 in all, and leaves the check characters behind as noise.
// NoEtxWithinAReply gives up although the line is still open, or a lost ETX would let the buffer
// grow without end.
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

struct CutCase {
  const char* name;
  std::string bytes;
  bool atEnd;
  ReadStatus status;
  // Bytes given up ahead of the frame: noise, or a frame that was broken off. They are handed back
  // rather than lost, and used counts them too.
  std::string stray;
  std::string frame;
  std::size_t used;
};

class CutRequestTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutRequestTest, CutsTheFirstFrameAsThePrinterWould) {
  const CutCase& c = GetParam();
  const RequestCut cut = cutRequest(c.bytes, c.atEnd);
  EXPECT_EQ(cut.status, c.status);
  EXPECT_EQ(cut.stray, c.stray);
  EXPECT_EQ(cut.frame, c.frame);
  EXPECT_EQ(cut.used, c.used);
}

// The sum is 2 + 33 + 123 + 28 + 3 = 189, hex 00BD, and the frame is nine bytes long, the number
// the used values below build on.
const std::string kDrawer = wire("<STX>!{<FS><ETX>00BD");

// A new STX ends whatever came before it. Inside the payload it turns the old bytes into stray, as
// in HalfFrameThenFrame, where 7 stray bytes and 9 of frame make 16. Among the check characters
// the frame is already whole enough to be cut, so CheckCutByNextStx returns it with two digits and
// stops at 7, before the new STX.
INSTANTIATE_TEST_SUITE_P(
    Requests, CutRequestTest,
    ::testing::Values(
        CutCase{"Whole", kDrawer, false, ReadStatus::complete, "", kDrawer, 9},
        CutCase{"FollowedByAnother", kDrawer + kDrawer, false, ReadStatus::complete, "", kDrawer,
                9},
        CutCase{"NoiseFirst", "xy" + kDrawer, false, ReadStatus::complete, "xy", kDrawer, 11},
        // A host that went away mid-frame: its next STX starts over.
        CutCase{"HalfFrameThenFrame", wire("<STX>!B<FS>Caf") + kDrawer, false, ReadStatus::complete,
                wire("<STX>!B<FS>Caf"), kDrawer, 16},
        CutCase{"CheckCutByNextStx", wire("<STX>!{<FS><ETX>00<STX>"), false, ReadStatus::complete,
                "", wire("<STX>!{<FS><ETX>00"), 7},
        CutCase{"CheckStillComing", wire("<STX>!{<FS><ETX>00"), false, ReadStatus::incomplete, "",
                "", 0},
        CutCase{"CheckCutByTheEnd", wire("<STX>!{<FS><ETX>00"), true, ReadStatus::complete, "",
                wire("<STX>!{<FS><ETX>00"), 7},
        CutCase{"PayloadStillComing", wire("<STX>!{<FS>"), false, ReadStatus::incomplete, "", "",
                0},
        CutCase{"PayloadCutByTheEnd", wire("<STX>!{<FS>"), true, ReadStatus::malformed,
                wire("<STX>!{<FS>"), "", 4},
        CutCase{"NoiseAtTheEnd", "noise", true, ReadStatus::malformed, "noise", "", 5},
        // Its ETX past a frame's length: given up, the next STX looked at.
        CutCase{"TooLong", wire("<STX>!") + std::string(300, 'x') + kDrawer, false,
                ReadStatus::complete, wire("<STX>!") + std::string(300, 'x'), kDrawer, 311}),
    [](const auto& info) { return info.param.name; });

TEST(RequestReadingTest, CutsFieldsAndVerifiesTheCheck) {
  // Worked through in the protocol document: the drawer, sum 00BD.
  RequestReading r = readRequest(wire("<STX>!{<FS><ETX>00BD"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.parts.sequence, '!');
  EXPECT_EQ(r.parts.command, '{');
  // The command byte is also the first field, and the FS before the ETX opens a last, empty one.
  EXPECT_EQ(r.parts.fields, (std::vector<std::string>{"{", ""}));
  EXPECT_TRUE(r.parts.checkOk());

  r = readRequest(wire("<STX>\"B<FS>Cafe<FS>1000<FS>250<FS>1600<FS><ETX>0000"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.parts.fields, (std::vector<std::string>{"B", "Cafe", "1000", "250", "1600", ""}));
  // The check is worked out from the received bytes (they sum to 1155, hex 0483), so a frame with
  // a wrong one can still be read and compared.
  EXPECT_EQ(r.parts.expectedCheck, "0483");
  EXPECT_FALSE(r.parts.checkOk());

  r = readRequest(wire("<STX>!<128><ETX>00A6"));
  ASSERT_TRUE(r.ok);
  // The command must come out as an unsigned value. Through a signed char the byte 128 would turn
  // into -128.
  EXPECT_EQ(r.parts.command, 128);
  EXPECT_TRUE(r.parts.checkOk());

  r = readRequest(wire("<STX>!<ETX>"));  // empty payload, check characters lost
  ASSERT_TRUE(r.ok);
  // -1 cannot be mistaken for a command byte, and the empty payload still gives one empty field.
  EXPECT_EQ(r.parts.command, -1);
  EXPECT_EQ(r.parts.fields, std::vector<std::string>{""});
  EXPECT_FALSE(r.parts.checkOk());

  // A frame needs both its STX and its ETX. Unlike lost check characters, a missing one of these
  // makes the reading fail.
  EXPECT_FALSE(readRequest(wire("<STX>!{<FS>")).ok);
  EXPECT_FALSE(readRequest(wire("{<FS><ETX>00BD")).ok);
  EXPECT_FALSE(readRequest("").ok);
}

}  // namespace
}  // namespace krv
