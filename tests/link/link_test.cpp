#include <gtest/gtest.h>

#include "fakes.h"
#include "link/framer.h"
#include "link/protocol.h"
#include "link/reply.h"
#include "link/trace.h"

namespace krv {
namespace {

using test::frame;

// Replies below are written out byte for byte, checksums included; the
// sums were worked out apart from this code (a byte sum in Python).
TEST(ReplyTest, EncodesEachKindOfAnswer) {
  EXPECT_EQ(encodeReply("\x02!Z\x1c", "8620", Answer::refused(0)),
            "\x02!Z\x1c"
            "0080\x1c"
            "8620\x1c"
            "ERROR 0\x03"
            "0446");
  EXPECT_EQ(encodeReply("\x02!{\x1c", "0600", Answer::done()),
            "\x02!{\x1c"
            "0080\x1c"
            "0600\x03"
            "0267");
  // An empty data answer still carries its (empty) data field.
  EXPECT_EQ(encodeReply("\x02!E\x1c", "0600", Answer::data("")),
            "\x02!E\x1c"
            "0080\x1c"
            "0600\x1c\x03"
            "024D");
  // Data that reads "1" is data, not done.
  EXPECT_EQ(encodeReply("\x02!", "0600", Answer::data("1")),
            "\x02!0080\x1c"
            "0600\x1c"
            "1\x03"
            "021D");
  EXPECT_EQ(replyChecksum(std::string(300, '\xff')), "12AD4");  // 300 * 255 = 0x12AD4
  EXPECT_EQ(replyChecksum(""), "0000");
}

struct FramingCase {
  const char* name;
  std::vector<std::string> arrivals;
  std::vector<std::string> executed;  // payloads, in order
  std::vector<std::string> heads;     // the head each reply echoes
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

// One arrival, at most one frame handed out, as the printer takes them.
TEST_P(FramingTest, HandsOutExactlyTheCompleteFrames) {
  Framer framer;
  std::vector<std::string> payloads, heads;
  for (const auto& a : GetParam().arrivals) {
    framer.append(a);
    if (auto r = framer.next()) {
      payloads.push_back(r->payload);
      heads.push_back(r->head);
    }
  }
  EXPECT_EQ(payloads, GetParam().executed);
  EXPECT_EQ(heads, GetParam().heads);
}

const std::string kLong(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    ::testing::Values(
        FramingCase{"WholeFrame", {frame("{\x1c")}, {"{\x1c"}, {"\x02!{\x1c"}},
        FramingCase{"InPieces", {"\x02!", "{", "\x1c\x03", "AB"}, {"{\x1c"}, {"\x02!{\x1c"}},
        FramingCase{"NoiseBeforeStx", {"noise\x03\x03" + frame("C")}, {"C"}, {"\x02!C\x03"}},
        FramingCase{"LeftoversAndNoiseSendNothing",
                    {frame("C"), "more noise", frame("{\x1c", '#')},
                    {"C", "{\x1c"},
                    {"\x02!C\x03", "\x02#{\x1c"}},
        FramingCase{"EmptyPayload", {"\x02!\x03"}, {""}, {"\x02!\x03"}},  // a head of three bytes
        FramingCase{"TwoFramesInOneReadSecondWaits",
                    {frame("A") + frame("C", '"'), "x"},
                    {"A", "C"},
                    {"\x02!A\x03", "\x02\"C\x03"}},
        FramingCase{
            "TwoFramesOneReadNoFurtherArrival", {frame("A") + frame("C")}, {"A"}, {"\x02!A\x03"}},
        FramingCase{"LoneStxThenFrame", {"\x02", frame("C")}, {"C"}, {"\x02!C\x03"}},
        FramingCase{"StxInSequencePositionStartsOver",
                    {"\x02\x02!C\x03"
                     "0000"},
                    {"C"},
                    {"\x02!C\x03"}},
        FramingCase{
            "HalfFrameThenNewFrame", {"\x02!B\x1cpartial", frame("C")}, {"C"}, {"\x02!C\x03"}},
        FramingCase{"OversizedFrameGivenUp",
                    {"\x02!" + kLong,
                     "\x03"
                     "0000" +
                         frame("C")},
                    {"C"},
                    {"\x02!C\x03"}},
        FramingCase{"FrameAtTheSizeLimit",
                    {"\x02!" + std::string(257, 'y') +
                     "\x03"
                     "0000"},
                    {std::string(257, 'y')},
                    {"\x02!yy"}},
        FramingCase{"FrameJustOverTheLimit",
                    {"\x02!" + std::string(258, 'y') +
                         "\x03"
                         "0000",
                     frame("C")},
                    {"C"},
                    {"\x02!C\x03"}},
        FramingCase{
            "NoiseFloodThenFrame", {std::string(100000, 'n'), frame("C")}, {"C"}, {"\x02!C\x03"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FramerTest, NoiseWithoutStxIsBounded) {
  Framer framer;
  framer.append(std::string(100000, 'n'));
  EXPECT_FALSE(framer.next());
  EXPECT_LE(framer.rxBuffer().size(), Framer::kMaxNoise);
}

TEST(FramerTest, FrameLeavesTheBufferWhenHandedOutAndIsNeverRepeated) {
  Framer framer;
  framer.append(frame("C"));
  const auto request = framer.next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->lineBytes, 8u);  // STX, sequence, C, ETX, four check characters
  EXPECT_EQ(framer.rxBuffer(),
            "\x03"
            "0000");
  framer.append("x");
  EXPECT_FALSE(framer.next());
  framer.reset();
  EXPECT_TRUE(framer.rxBuffer().empty());
}

TEST(TraceTextTest, RendersControlAndOutOfRangeBytesAsCodes) {
  EXPECT_EQ(traceText(""), "");
  EXPECT_EQ(traceText("\x02!Z\x1c"
                      "0080\x1c"
                      "8620\x1c"
                      "ERROR 0\x03"
                      "0446"),
            "[STX][33]Z[FS]0080[FS]8620[FS]ERROR 0[ETX]0446");
  EXPECT_EQ(traceText("{\x1c"), "[123][FS]");
  EXPECT_EQ(traceText("\x80\xff\x7f~ ,z+"), "[128][255][127][126] ,z[43]");
}

struct NameCase {
  const char* what;
  unsigned char byte;
  const char* name;
};
class CommandNames : public testing::TestWithParam<NameCase> {};

// Every reader of frames (line watch, control channel, fault grammar) names
// a command byte this way and reads the name back to the same byte.
TEST_P(CommandNames, NameAndReadBack) {
  EXPECT_EQ(commandName(GetParam().byte), GetParam().name);
  EXPECT_EQ(parseCommandName(GetParam().name), GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, CommandNames,
    testing::Values(NameCase{"printable_as_itself", 'B', "B"},
                    NameCase{"brace_as_itself", '{', "{"},
                    NameCase{"hash_by_code_so_it_reads_back_alike", '#', "#35"},
                    NameCase{"space_by_code", ' ', "#32"},
                    NameCase{"control_byte_by_code", 2, "#2"}, NameCase{"del_by_code", 127, "#127"},
                    NameCase{"identification_by_code", 128, "#128"},
                    NameCase{"highest_byte", 255, "#255"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(CommandNames, NamesOfNoByteAreRefused) {
  for (const char* name : {"", "BB", "#256", "#1000", "#x1", "#-1", "# 1"}) {
    EXPECT_EQ(parseCommandName(name), std::nullopt) << name;
  }
  EXPECT_EQ(parseCommandName("#"), '#');  // one character is itself
  EXPECT_EQ(parseCommandName("#007"), 7);
}

TEST(CommandNames, TheTableKnowsEachCommandOnce) {
  EXPECT_EQ(commands().size(), 12u);
  for (const CommandInfo& c : commands()) {
    EXPECT_EQ(findCommand(static_cast<unsigned char>(c.code)), &c);
  }
  EXPECT_EQ(findCommand('b'), nullptr);
  EXPECT_EQ(findCommand('Z'), nullptr);
}

TEST(FieldLimits, AsTheCommandsAcceptThem) {
  EXPECT_EQ(fieldLimit(CommandCode::openFiscal, 1), 39u);
  EXPECT_EQ(fieldLimit(CommandCode::openFiscal, 6), 8u);
  EXPECT_EQ(fieldLimit(CommandCode::item, 1), 20u);
  EXPECT_EQ(fieldLimit(CommandCode::item, 3), 12u);
  EXPECT_EQ(fieldLimit(CommandCode::nonFiscalText, 1), 40u);
  EXPECT_EQ(fieldLimit(CommandCode::item, 5), std::nullopt);  // the correction flag
  EXPECT_EQ(fieldLimit(CommandCode::payment, 2), std::nullopt);
}

}  // namespace
}  // namespace krv
