/*
 * Checks the tools that explain recorded or raw traffic and that replay a recording against a
 * printer. The explain tests give a trace or bare wire bytes and look for the wording of the
 * result, including which reply belongs to which request. The replay tests build a Trace in
 * memory, send its host frames to a scripted target and count the replies that differ from the
 * recorded ones. Frames in the traces are spelled out byte by byte, so a change to one means
 * working out its check characters again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "link/answer.h"
#include "link/reply.h"
#include "link/trace_format.h"
#include "tools/explain.h"
#include "tools/replay.h"

namespace krv {
namespace {

using test::frame;
using test::wire;
using ::testing::HasSubstr;

// The item's bytes add up to 0494 while its check says 0000, and it is explained and matched to
// its reply all the same. The lost drawer reply is reported at 5 ms, not at 3 ms, because only the
// reply to the later Z shows that none will come.
TEST(ExplainTest, SaysWhatWentWrongOnTheLine) {
  const TraceReading r = readTrace(
      "# krvsim trace 2\n"
      // Noise, then an item whose check characters are wrong and whose
      // price is refused.
      "1 RX 6E 6F 02 21 42 1C 43 61 66 65 1C 31 30 30 30 1C 32 2E 35 30 1C 31 36 30 30 03 30 "
      "30 30 30 | x\n"
      "2 TX 02 21 42 1C 30 30 38 30 1C 38 36 32 30 1C 45 52 52 4F 52 20 33 03 30 34 33 31 | x\n"
      // A drawer whose reply a fault dropped, then a status query answered.
      "3 RX 02 22 7B 1C 03 30 30 42 45 | x\n"
      "3 FAULT *** FALLA SIMULADA: sin respuesta ***\n"
      "4 RX 02 23 5A 03 30 30 30 30 | x\n"
      "5 TX 02 23 5A 03 30 30 38 30 1C 38 36 32 30 1C 45 52 52 4F 52 20 30 03 30 34 32 46 | x\n"
      "6 CHECK secuencia '[35]' repetida del cuadro anterior\n");
  // Stops here when the trace cannot be read, so that the reader's own message is shown and not a
  // row of missing lines.
  ASSERT_TRUE(r.ok()) << r.error;
  const std::string text = explainTrace(r.trace);
  EXPECT_THAT(text, HasSubstr("1 ms  2 bytes outside a frame: no\n"));
  EXPECT_THAT(text, HasSubstr("  sequence '!', check characters 0000 (wrong: the sum is 0494; "
                              "the printer answers all the same)\n"));
  EXPECT_THAT(text, HasSubstr("  field 3  unit price: 2.50 (céntimos)\n"));
  EXPECT_THAT(text, HasSubstr("  answer: ERROR 3, refused because of field 3, unit price\n"));
  EXPECT_THAT(text, HasSubstr("3 ms  fault: *** FALLA SIMULADA: sin respuesta ***\n"));
  EXPECT_THAT(text, HasSubstr("5 ms  no reply to the { open cash drawer sent at 3 ms\n"));
  EXPECT_THAT(text, HasSubstr("5 ms  printer -> host: reply to Z (no such command)\n"));
  EXPECT_THAT(text, HasSubstr("6 ms  host check: secuencia '[35]' repetida del cuadro anterior\n"));
  EXPECT_THAT(text, HasSubstr("  check characters 042F (right)\n"));
}

// Hands out one byte per read, as a slow line does, and keeps what had been
// written by the time the last byte was asked for.
class Trickle : public std::streambuf {
 public:
  // Keeps a reference to `out`, so that stream has to outlive this buffer; the test declares it
  // first.
  Trickle(std::string bytes, const std::ostringstream& out) : bytes_(std::move(bytes)), out_(out) {}
  std::string writtenBeforeLastByte;

 protected:
  // Called each time the one-byte buffer is used up. The snapshot is taken before the last byte is
  // handed over, so it holds only what was explained from the bytes ahead of it.
  int_type underflow() override {
    if (next_ == bytes_.size()) return traits_type::eof();
    if (next_ + 1 == bytes_.size()) writtenBeforeLastByte = out_.str();
    byte_ = bytes_[next_++];
    // A get area of one byte makes the stream come back here for every byte, so the reader meets
    // each possible cut.
    setg(&byte_, &byte_, &byte_ + 1);
    // to_int_type keeps a byte of FF from being taken for the end of the stream.
    return traits_type::to_int_type(byte_);
  }

 private:
  std::string bytes_;
  const std::ostringstream& out_;
  std::size_t next_ = 0;
  char byte_ = 0;
};

// A line piped in is explained as it comes, not once it has ended, and
// reads cut anywhere give the same text as the bytes read at once.
TEST(ExplainTest, RawBytesExplainedAsTheyCome) {
  // A whole exchange followed by a second request: the drawer's reply is complete long before the
  // last byte, so its text has to be out by then.
  const std::string bytes =
      wire("<STX>!{<ETX>009E<STX>!{<FS>0080<FS>0600<ETX>0267<STX>\"8<FS>N<ETX>00C9");
  std::ostringstream out;
  Trickle line(bytes, out);
  std::istream in(&line);
  explainStream(in, out);
  // Holds the one-byte reads against the same bytes given at once, so the two ways in cannot drift
  // apart.
  EXPECT_EQ(out.str(), explainBytes(bytes));
  EXPECT_THAT(line.writtenBeforeLastByte, HasSubstr("reply to { open cash drawer"));
}

// 'C' sent alone: its echo holds the request's ETX, so the reply holds two.
TEST(ExplainTest, RawBytesWithAReplyHoldingTwoEtx) {
  // After the echo's ETX come the four characters 0080, which look just like check characters. A
  // reader that ended the reply there would take the status word for a wrong check and the rest
  // for noise.
  const std::string text = explainBytes(
      wire("<STX>!C<ETX>0069<STX>!C<ETX>0080<FS>0600<FS>0<FS>0<FS>0<FS>0<FS>1600<FS>0<FS>0<FS>"
           "800<FS>0<FS>0<FS>3100<FS>0<FS>0<FS>0<FS>0<ETX>081D"));
  EXPECT_EQ(text,
            "host -> printer: C subtotal\n"
            "  sequence '!', check characters 0069 (right)\n"
            "printer -> host: reply to C subtotal\n"
            "  echo <STX>!C<ETX>\n"
            "  status words 0080 and 0600 (at start, and set by E and J)\n"
            "  answer: 15 values\n"
            "  value 1  always 0: 0\n"
            "  value 2  always 0: 0\n"
            "  value 3  exempt amount: 0 (céntimos)\n"
            "  value 4  base at 16 %: 0 (céntimos)\n"
            "  value 5  rate 16 %: 1600 (hundredths of a per cent)\n"
            "  value 6  tax at 16 %: 0 (céntimos)\n"
            "  value 7  base at 8 %: 0 (céntimos)\n"
            "  value 8  rate 8 %: 800 (hundredths of a per cent)\n"
            "  value 9  tax at 8 %: 0 (céntimos)\n"
            "  value 10  base at 31 %: 0 (céntimos)\n"
            "  value 11  rate 31 %: 3100 (hundredths of a per cent)\n"
            "  value 12  tax at 31 %: 0 (céntimos)\n"
            "  value 13  perceived amount: 0 (céntimos)\n"
            "  value 14  exempt + the three bases: 0 (céntimos)\n"
            "  value 15  total: 0 (céntimos)\n"
            "  check characters 081D (right)\n");
}

// Hosts read the general status record by position: every value named,
// in the record's order.
TEST(ExplainTest, NamesTheTenValuesOfTheGeneralStatus) {
  // The expected text is one unbroken piece, so a value that is missing, misnamed or out of place
  // fails; separate searches would not notice the order.
  const std::string text = explainBytes(
      wire("<STX>(8<FS>N<ETX>00CF<STX>(8<FS>0080<FS>0600<FS>0<FS>00<FS>45<FS>240315<FS>143207<FS>"
           "1<FS>0<FS>1<FS>0<FS>0<ETX>078E"));
  EXPECT_THAT(text, HasSubstr("  answer: 10 values\n"
                              "  value 1  always 0: 0\n"
                              "  value 2  document state, after a 0: 00\n"
                              "  value 3  always 45: 45\n"
                              "  value 4  date: 240315 (yymmdd; the printer's clock)\n"
                              "  value 5  time: 143207 (hhmmss; the printer's clock)\n"
                              "  value 6  payment count: 1\n"
                              "  value 7  non-fiscal documents since the last Z report: 0\n"
                              "  value 8  last invoice number: 1\n"
                              "  value 9  last non-fiscal number: 0\n"
                              "  value 10  last Z report number: 0\n"
                              "  check characters 078E (right)\n"));
}

// A printer that answers each arrival with the next scripted bytes.
struct ScriptedTarget : ReplayTarget {
  // Looks only at the count of sends, not at the bytes: the first gets script[0], the second
  // script[1], and later ones nothing. An empty entry plays a printer that stays silent once.
  void send(std::string_view) override {
    if (next < script.size()) written += script[next++];
  }
  // Returns at once whether or not the condition holds, so no test waits. The text is all that was
  // written since the start, not only the newest reply.
  const std::string& await(const std::function<bool(const std::string&)>&) override {
    return written;
  }
  std::vector<std::string> script;
  std::size_t next = 0;
  std::string written;
};

// The first four bytes of a request are STX, the sequence character, the command and the byte
// after it, which is the part a reply echoes.
std::string reply(std::string_view request, std::string_view status, const Answer& answer) {
  return encodeReply(request.substr(0, 4), status, answer);
}

// Counts on a check of four digits. A reply shorter than that would come back whole, since the
// length wraps round.
std::string withoutCheck(const std::string& reply) {
  return reply.substr(0, reply.size() - 4);
}

const std::string kStatus = frame("8\x1cN", '!');
// The ten values of the general status record; the fifth, 143207, is the time that the replay
// cases vary.
const std::string kGeneral =
    "0\x1c"
    "00\x1c"
    "45\x1c"
    "240315\x1c"
    "143207\x1c"
    "1\x1c"
    "0\x1c"
    "1\x1c"
    "0\x1c"
    "0";
const std::string kItem = frame(
    "B\x1c"
    "Cafe\x1c"
    "1000\x1c"
    "250\x1c"
    "1600",
    '"');

// `differences` counts replies and not fields, so a reply that differs in its value and therefore
// in its check as well still counts once.
struct ReplayCase {
  const char* name;
  std::optional<std::string> recorded;  // the status query's reply; nullopt: none
  std::string replayed;                 // what the printer answers it now
  std::size_t differences;
  const char* said;  // a line of the report
};

class ReplayCompareTest : public ::testing::TestWithParam<ReplayCase> {};

// A status query, then an item answered as recorded: only the first may
// differ, and the second must still be matched to its own reply.
TEST_P(ReplayCompareTest, ReportsExactlyTheRepliesThatDiffer) {
  // The item's reply is the same in the recording and in the script. Any difference counted for it
  // would mean that it was matched to the wrong request.
  const ReplayCase& c = GetParam();
  const std::string item = reply(kItem, "3600", Answer::done());
  Trace trace;
  trace.entries.push_back({10, TraceEntry::Kind::fromHost, "RX", kStatus, 3});
  // With nullopt the recording goes straight from the query to the item, as when a fault dropped
  // the reply.
  if (c.recorded) trace.entries.push_back({11, TraceEntry::Kind::toHost, "TX", *c.recorded, 4});
  trace.entries.push_back({12, TraceEntry::Kind::fromHost, "RX", kItem, 5});
  trace.entries.push_back({13, TraceEntry::Kind::toHost, "TX", item, 6});

  ScriptedTarget target;
  target.script = {c.replayed, item};
  std::ostringstream out;
  const ReplayOutcome outcome = replayTrace(trace, "t", target, ReplayTiming::fast, out);
  // Counts the frames sent by the host, so it stays at two even when a reply is absent on either
  // side.
  EXPECT_EQ(outcome.frames, 2u);
  EXPECT_EQ(outcome.differences, c.differences) << out.str();
  EXPECT_THAT(out.str(), HasSubstr(c.said));
}

// In ClockReadingMasked the time goes from 143207 to 143209, which raises the byte sum by 2 and
// changes the check characters too; both have to be overlooked. CheckCharactersAlone keeps every
// value and spoils only the check, so masking the clock must not hide a wrong check. NoReplyNow
// and ReplyNowWhereNoneWas leave out one side each, and the item after them must still find its
// own reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplayCompareTest,
    ::testing::Values(
        ReplayCase{"Same", reply(kStatus, "0600", Answer::data(kGeneral)),
                   reply(kStatus, "0600", Answer::data(kGeneral)), 0,
                   "replayed 2 frames of t: every reply as recorded"},
        // Another second on the clock: another time and other check characters.
        ReplayCase{"ClockReadingMasked", reply(kStatus, "0600", Answer::data(kGeneral)),
                   reply(kStatus, "0600",
                         Answer::data("0\x1c"
                                      "00\x1c"
                                      "45\x1c"
                                      "240315\x1c"
                                      "143209\x1c"
                                      "1\x1c"
                                      "0\x1c"
                                      "1\x1c"
                                      "0\x1c"
                                      "0")),
                   0, "every reply as recorded"},
        ReplayCase{"ValueDiffers", reply(kStatus, "0600", Answer::data(kGeneral)),
                   reply(kStatus, "0600",
                         Answer::data("0\x1c"
                                      "00\x1c"
                                      "45\x1c"
                                      "240315\x1c"
                                      "143207\x1c"
                                      "1\x1c"
                                      "0\x1c"
                                      "42\x1c"
                                      "0\x1c"
                                      "0")),
                   1, "  value 8 (last invoice number) 42, recorded 1\n"},
        ReplayCase{"CheckCharactersAlone", reply(kStatus, "0600", Answer::data(kGeneral)),
                   withoutCheck(reply(kStatus, "0600", Answer::data(kGeneral))) + "0000", 1,
                   "  check characters 0000, recorded "},
        ReplayCase{"NoReplyNow", reply(kStatus, "0600", Answer::data(kGeneral)), "", 1,
                   "t line 3, 10 ms: 8 status query, sequence '!': no reply where the recording "
                   "has one\n"},
        // The recording's reply was dropped by a fault; the printer now answers.
        ReplayCase{"ReplyNowWhereNoneWas", std::nullopt,
                   reply(kStatus, "0600", Answer::data(kGeneral)), 1,
                   "a reply where the recording has none\n  recorded: no reply\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace krv
