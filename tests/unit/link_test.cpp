#include "link/link.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fakes.h"
#include "link/trace.h"

namespace krv {
namespace {

using test::frame;

// Answers each payload from a script and records what it was given.
struct ScriptedHandler : FrameHandler {
  std::string execCommand(std::string_view payload) override {
    payloads.emplace_back(payload);
    if (payload == "throw") throw std::runtime_error("List index out of bounds (1)");
    if (payload.substr(0, 1) == "Z") return "ERROR 0";
    if (payload == "empty") return "";
    return "1";
  }
  std::string& fiscalStatus() override { return status; }
  void traceSent(std::string_view reply) override { sent.emplace_back(reply); }
  std::vector<std::string> payloads;
  std::vector<std::string> sent;
  std::string status = "0600";
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.onError = [this](const std::string& m) { errors.push_back(m); };
  }
  ScriptedHandler handler;
  test::FakePort port;
  ShapedPort line{port};
  HostLink link{handler, line};
  std::vector<std::string> errors;
};

TEST(ReplyTest, WorkedExamplesAndChecksumWidth) {
  EXPECT_EQ(buildReply("\x02!Z\x1c", "8620", "ERROR 0"),
            "\x02!Z\x1c"
            "0080\x1c"
            "8620\x1c"
            "ERROR 0\x03"
            "0446");
  EXPECT_EQ(buildReply("\x02!{\x1c", "0600", "1"),
            "\x02!{\x1c"
            "0080\x1c"
            "0600\x03"
            "0267");
  // An empty answer still carries its (empty) data field.
  EXPECT_EQ(buildReply("\x02!E\x1c", "0600", ""), std::string("\x02!E\x1c"
                                                              "0080\x1c"
                                                              "0600\x1c\x03") +
                                                      replyChecksum("\x02!E\x1c"
                                                                    "0080\x1c"
                                                                    "0600\x1c\x03"));
  EXPECT_EQ(replyChecksum(std::string(300, '\xff')), "12AD4");  // 300 * 255 = 0x12AD4
  EXPECT_EQ(replyChecksum(""), "0000");
}

struct FramingCase {
  const char* name;
  std::vector<std::string> arrivals;
  std::vector<std::string> executed;  // payloads, in order
  std::vector<std::string> heads;     // first four characters of each reply
};

class FramingTest : public LinkTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, ExecutesExactlyTheCompleteFrames) {
  for (const auto& a : GetParam().arrivals) link.serRxChar(a);
  EXPECT_EQ(handler.payloads, GetParam().executed);
  ASSERT_EQ(port.writes.size(), GetParam().heads.size());
  for (std::size_t i = 0; i < port.writes.size(); ++i) {
    EXPECT_EQ(port.writes[i].substr(0, 4), GetParam().heads[i]) << i;
  }
  EXPECT_TRUE(errors.empty());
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
        FramingCase{"EmptyPayload",
                    {"\x02!\x03"},
                    {""},
                    {"\x02!\x03"
                     "0"}},  // short head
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

TEST_F(LinkTest, NoiseWithoutStxIsBounded) {
  link.serRxChar(std::string(100000, 'n'));
  EXPECT_LE(link.rxBuffer.size(), HostLink::kMaxNoise);
  EXPECT_TRUE(port.writes.empty());
}

TEST_F(LinkTest, ErrorAnswerSetsAndKeepsStatus8620) {
  link.serRxChar(
      frame("Z\x1c"
            "1"));
  EXPECT_EQ(handler.status, "8620");
  link.serRxChar(frame("{\x1c"));
  EXPECT_EQ(port.writes[1].substr(9, 4), "8620");
}

TEST_F(LinkTest, FailingCommandIsReportedConsumedAndNeverRepeated) {
  link.serRxChar(frame("throw"));
  ASSERT_EQ(errors, std::vector<std::string>{"List index out of bounds (1)"});
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(handler.status, "0600");
  link.serRxChar("x");
  link.serRxChar(frame("C"));
  EXPECT_EQ(handler.payloads, (std::vector<std::string>{"throw", "C"}));
  EXPECT_EQ(port.writes.size(), 1u);
}

TEST_F(LinkTest, UnqueueableReplyIsReportedAndNotTraced) {
  port.accept = false;
  link.serRxChar(frame("C"));
  EXPECT_EQ(errors, std::vector<std::string>{std::string(HostLink::kOutputFull)});
  EXPECT_TRUE(handler.sent.empty());
  port.accept = true;
  link.serRxChar(frame("C"));
  EXPECT_EQ(handler.payloads.size(), 2u);  // the first frame was consumed
  EXPECT_EQ(handler.sent.size(), 1u);
}

TEST(TraceTextTest, RendersControlAndOutOfRangeBytesAsCodes) {
  EXPECT_EQ(traceText(""), "");
  EXPECT_EQ(traceText(buildReply("\x02!Z\x1c", "8620", "ERROR 0")),
            "[STX][33]Z[FS]0080[FS]8620[FS]ERROR 0[ETX]0446");
  EXPECT_EQ(traceText("{\x1c"), "[123][FS]");
  EXPECT_EQ(traceText("\x80\xff\x7f~ ,z+"), "[128][255][127][126] ,z[43]");
}

}  // namespace
}  // namespace krv
