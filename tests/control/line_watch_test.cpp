// The line watch's frames and host checks, from byte streams written out.
#include "control/line_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace krv::test {
namespace {

// A request frame with correct check characters (byte sum, upper-case hex).
std::string good(std::string_view payload, char seq) {
  // The frame is STX, the sequence character, the payload and ETX. The sum is taken over all of
  // it, both marks included, and the check characters follow the ETX.
  std::string f = std::string("\x02") + seq + std::string(payload) + "\x03";
  unsigned sum = 0;
  // The bytes are read as unsigned because plain char may be signed: a sequence of 0x80 would
  // otherwise lower the sum instead of adding 128.
  for (unsigned char c : f) sum += c;
  char check[8];
  // The mask keeps the sum to 16 bits, so exactly four digits come out. For "{\x1c" with sequence
  // '!' the bytes 02 21 7B 1C 03 add up to 0xBD, written "00BD".
  std::snprintf(check, sizeof check, "%04X", sum & 0xFFFF);
  return f + check;
}

struct CheckCase {
  const char* name;
  // Each string is handed to the watch as one arrival, so a case decides where the stream is cut
  // as well as what is in it.
  std::vector<std::string> arrivals;
  bool replyGoingOut;
  std::vector<std::string> kinds;  // findings, in order
};

class HostChecks : public ::testing::TestWithParam<CheckCase> {};

// Kinds are collected in the order reported, so a case fails on a missing finding, an extra one or
// two in the wrong order. The text is only required not to be empty.
TEST_P(HostChecks, FindWhatThePrinterMayNotForgive) {
  LineWatch watch;
  watch.setChecks(true);
  std::vector<std::string> kinds;
  watch.onFinding = [&](std::string_view kind, std::string_view text) {
    EXPECT_FALSE(text.empty());
    kinds.emplace_back(kind);
  };
  for (const auto& a : GetParam().arrivals) watch.received(a, GetParam().replyGoingOut);
  // A run of noise with no frame after it is reported at this call, since until then more bytes
  // could still join it. Cases ending in noise would lose their last finding without it.
  watch.quiet();  // the host waits for its reply
  EXPECT_EQ(kinds, GetParam().kinds);
}

// Several cases rely on its sequence being '!': sent twice running it is a repeat, while good("{",
// '"') can follow it without a finding.
const std::string kDrawer = good("{\x1c", '!');
// The description field is 21 characters long, too wide by itself to pass. Its check characters
// are correct, so the field is the one thing left to find.
const std::string kItemWide = good(
    "B\x1c"
    "Descripcion de 21 car\x1c"
    "1000\x1c"
    "250\x1c"
    "1600\x1c",
    '"');

// Each case leaves one kind of fault in otherwise correct bytes. "00bd" is the right sum for its
// frame and fails on letter case alone. The empty substr gives an arrival of no bytes, which must
// find nothing. In FrameTooLong the next frame has the same sequence '!', yet no "sequence" is
// expected: a discarded frame does not count as the previous one. The sequence range is tested on
// both sides of its ends: 0x20 and 0x7F pass, 0x10 and 0x80 do not.
INSTANTIATE_TEST_SUITE_P(
    LineWatch, HostChecks,
    ::testing::Values(
        CheckCase{
            "CorrectFramesPass", {kDrawer, good("8\x1cN", '"'), kItemWide.substr(0, 0)}, false, {}},
        CheckCase{
            "CheckCharactersWrong", {std::string("\x02!{\x1c\x03") + "0000"}, false, {"checksum"}},
        CheckCase{"CheckCharactersLowerCase",
                  {std::string("\x02!{\x1c\x03") + "00bd"},
                  false,
                  {"checksum"}},
        CheckCase{"CheckCharactersCutByNextFrame",
                  {std::string("\x02!{\x1c\x03") + "02", good("{", '"')},
                  false,
                  {"checksum"}},
        CheckCase{"FrameInPiecesIsOneFrame",
                  {kDrawer.substr(0, 3), kDrawer.substr(3, 3), kDrawer.substr(6)},
                  false,
                  {}},
        CheckCase{"SequenceRepeated", {kDrawer, kDrawer}, false, {"sequence"}},
        CheckCase{"SequenceRepeatedNotAdjacent", {kDrawer, good("{", '"'), kDrawer}, false, {}},
        CheckCase{"DescriptionTooLong", {kItemWide}, false, {"field"}},
        CheckCase{"CustomerAndRifTooLong",
                  {good("@\x1c" + std::string(40, 'N') + "\x1c" + std::string(14, '9') +
                            "\x1c\x1c\x1c\x1c\x1c",
                        '#')},
                  false,
                  {"field", "field"}},
        CheckCase{"TextLineAtItsLimit", {good("A\x1c" + std::string(40, 'x'), '$')}, false, {}},
        CheckCase{"NoiseBeforeAFrame", {"xyz" + kDrawer}, false, {"noise"}},
        CheckCase{"NoiseOverArrivalsIsOneFinding", {"x", "yz"}, false, {"noise"}},
        CheckCase{
            "NoiseEndedByAFrameIsOneFinding", {"x", "y" + kDrawer, "z"}, false, {"noise", "noise"}},
        CheckCase{"FrameTooLong",
                  {"\x02!" + std::string(300, 'x') + "\x03" + "0000", kDrawer},
                  false,
                  {"length"}},
        CheckCase{"FrameAbandonedForANewOne", {"\x02!{" + good("{", '"')}, false, {"noise"}},
        CheckCase{"CommandWhileReplyGoesOut", {kDrawer}, true, {"overlap"}},
        CheckCase{"SequenceAControlByte", {good("{\x1c", '\x10')}, false, {"sequence"}},
        CheckCase{"SequencePast7F", {good("{\x1c", '\x80')}, false, {"sequence"}},
        CheckCase{"SequenceAtTheEdges", {good("{\x1c", ' '), good("{\x1c", '\x7f')}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The arrival would give findings for noise, for wrong check characters and for overlap if checks
// were on. The request must be handed on all the same.
TEST(LineWatch, ChecksOffFindNothingButFramesStillCount) {
  LineWatch watch;
  int findings = 0;
  std::vector<std::string> requests;
  watch.onFinding = [&](std::string_view, std::string_view) { ++findings; };
  watch.onRequest = [&](std::string_view f) { requests.emplace_back(f); };
  // The literal is split after \x03 because a hex escape takes every hex digit that follows it:
  // "\x030000" would be one escape, not an ETX and four zeros.
  watch.received(
      "noise\x02!{\x1c\x03"
      "0000",
      true);
  EXPECT_EQ(findings, 0);
  // The request is handed over from STX to ETX, without its check characters and without the noise
  // before it.
  EXPECT_EQ(requests, std::vector<std::string>{"\x02!{\x1c\x03"});
}

// DC2 bytes (0x12) sent between replies belong to no frame and must not show up in what onReply
// gets.
TEST(LineWatch, RepliesAreReassembledAcrossWritesAndDc2Skipped) {
  LineWatch watch;
  std::vector<std::string> replies;
  watch.onReply = [&](std::string_view f) { replies.emplace_back(f); };
  // The bytes up to and including the ETX add up to 0x267, hence "0267". A reply, unlike a
  // request, is handed over with its check characters.
  const std::string drawer =
      "\x02!{\x1c"
      "0080\x1c"
      "0600\x03"
      "0267";
  watch.sent("\x12\x12");
  watch.sent(drawer.substr(0, 5));
  // This write holds the end of one reply and the whole of the next, so the watch has to find the
  // border between them inside a single call.
  watch.sent(drawer.substr(5) + drawer);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], drawer);
  EXPECT_EQ(replies[1], drawer);
}

// A reply is its body with the byte sum in upper-case hex, four digits here.
std::string summed(const std::string& body) {
  // There is no mask here, unlike in good(): %04X sets a least width, not a greatest. The bodies
  // given to it are short enough to stay at four digits.
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char check[8];
  std::snprintf(check, sizeof check, "%04X", sum);
  return body + check;
}

struct HeadCase {
  const char* name;
  std::string reply;
};

class RepliesEchoingAnEtx : public ::testing::TestWithParam<HeadCase> {};

// The first four bytes of a reply are the request's, ETX included when the
// command has no field: the reply goes on to its own ETX.
TEST_P(RepliesEchoingAnEtx, AreTakenWhole) {
  LineWatch watch;
  std::vector<std::string> replies;
  watch.onReply = [&](std::string_view f) { replies.emplace_back(f); };
  const std::string& reply = GetParam().reply;
  // The first write stops right after the four echoed bytes. In two cases the last of them is an
  // ETX, in NoCommand the third is. A watch that took that ETX as the end would hand over a stump.
  watch.sent(reply.substr(0, 4));
  watch.sent(reply.substr(4) + reply);
  EXPECT_EQ(replies, (std::vector<std::string>{reply, reply}));
}

// In CloseNonFiscalAlone and StatusAlone the echoed ETX is the fourth byte. NoCommand has it third
// with a '0' filling the fourth place, so the position of the ETX alone cannot tell the two apart.
INSTANTIATE_TEST_SUITE_P(LineWatch, RepliesEchoingAnEtx,
                         ::testing::Values(HeadCase{"CloseNonFiscalAlone", summed("\x02!J\x03"
                                                                                  "0080\x1c"
                                                                                  "0600\x1c"
                                                                                  "00000001\x03")},
                                           HeadCase{"StatusAlone", summed("\x02\"8\x03"
                                                                          "0080\x1c"
                                                                          "0600\x1c"
                                                                          "38\x1c"
                                                                          "00\x03")},
                                           HeadCase{"NoCommand", summed("\x02#\x03"
                                                                        "0"
                                                                        "0080\x1c"
                                                                        "8620\x1c"
                                                                        "ERROR 0\x03")}),
                         [](const auto& info) { return std::string(info.param.name); });

// 600 times 'z' (122) is 73200, or 0x11DF0, already past 0xFFFF before the other bytes are added.
// A reader that takes four check digits would cut the reply short by one.
TEST(LineWatch, ReplyOverFFFFHasFiveCheckDigits) {
  LineWatch watch;
  std::vector<std::string> replies;
  watch.onReply = [&](std::string_view f) { replies.emplace_back(f); };
  std::string body =
      "\x02!U\x1c"
      "0080\x1c"
      "0600\x1c" +
      std::string(600, 'z') + "\x03";
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char check[16];
  std::snprintf(check, sizeof check, "%04X", sum);
  // This guards the test itself: with a shorter body the sum would fit four digits and the case
  // would prove nothing.
  ASSERT_EQ(std::string(check).size(), 5u);
  watch.sent(body + check);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], body + check);
}

// However many bytes come outside frames, and however they arrive, a run
// of them is one finding, and a frame too long one more: never a finding
// for each byte or each arrival.
struct FloodCase {
  const char* name;
  std::string bytes;
  // It must not be zero, or the loop that cuts the bytes would never move on.
  std::size_t arrival;             // bytes per arrival
  std::vector<std::string> found;  // "kind: text", the text cut after its count
};

class Floods : public ::testing::TestWithParam<FloodCase> {};

TEST_P(Floods, AreAFewFindings) {
  LineWatch watch;
  watch.setChecks(true);
  std::vector<std::string> found;
  watch.onFinding = [&](std::string_view kind, std::string_view text) {
    // The text is kept up to its first colon, which leaves the count in and the rest out. With no
    // colon, find gives npos and substr keeps the whole text.
    found.push_back(std::string(kind) + ": " + std::string(text.substr(0, text.find(':'))));
  };
  const FloodCase& c = GetParam();
  // substr shortens the last piece by itself when fewer bytes than one arrival are left.
  for (std::size_t at = 0; at < c.bytes.size(); at += c.arrival) {
    watch.received(std::string_view(c.bytes).substr(at, c.arrival), false);
  }
  watch.quiet();
  EXPECT_EQ(found, c.found);
  // Once quiet() has reported the run, nothing may stay open that a later arrival could add to.
  EXPECT_FALSE(watch.runOpen());
}

const std::string kMebibyteOfStx(1 << 20, '\x02');
const std::string kTooLong = "\x02!" + std::string(1000, 'x') + "\x03" + "0000";
// \xE1 is a single byte, the accented a of Latin-1, so the expected text is not UTF-8.
const std::string kTooLongSaid = "length: cuadro de m\xE1s de 260 bytes, descartado";

// With a frame after the mebibyte of STX, the last STX is displaced by the frame's own and does
// count: 1048576 instead of 1048575. Noise ahead of a frame too long is reported first, as that
// frame's start ends the run.
INSTANTIATE_TEST_SUITE_P(
    LineWatch, Floods,
    ::testing::Values(
        // The last STX may yet begin a frame: it is not counted.
        FloodCase{
            "MebibyteOfStx", kMebibyteOfStx, 4096, {"noise: 1048575 bytes fuera de un cuadro"}},
        FloodCase{"MebibyteOfStxThenAFrame",
                  kMebibyteOfStx + kDrawer,
                  4096,
                  {"noise: 1048576 bytes fuera de un cuadro"}},
        FloodCase{"NoiseByteByByte",
                  std::string(10000, 'n'),
                  1,
                  {"noise: 10000 bytes fuera de un cuadro"}},
        FloodCase{"FrameTooLongByteByByte", kTooLong + kDrawer, 1, {kTooLongSaid}},
        // What follows a frame too long up to the next STX is the rest of it.
        FloodCase{"FrameTooLongThenBytesThenAFrame", kTooLong + "zz" + kDrawer, 64, {kTooLongSaid}},
        FloodCase{"NoiseThenAFrameTooLong",
                  "ab" + kTooLong,
                  4096,
                  {"noise: 2 bytes fuera de un cuadro", kTooLongSaid}},
        FloodCase{"StxThenAFrameTooLong",
                  kMebibyteOfStx + kTooLong + kDrawer,
                  4096,
                  {"noise: 1048576 bytes fuera de un cuadro", kTooLongSaid}}),
    [](const auto& info) { return std::string(info.param.name); });

// The summary keeps its counts with no onFinding set. Both frames have wrong check characters
// (their bytes add up to 0xA1), and the second repeats the sequence '!', which gives two and one.
TEST(LineWatch, SummaryCountsByKind) {
  LineWatch watch;
  watch.setChecks(true);
  EXPECT_EQ(watch.summary(), "none");
  watch.received(std::string("\x02!{\x03") + "0000" + "\x02!{\x03" + "0000", false);
  EXPECT_EQ(watch.summary(), "2 checksum, 1 sequence");
}

}  // namespace
}  // namespace krv::test
