/*
 * Feeds a TapComparison both sides of a tapped line and checks what it counts and reports. Each
 * request goes in together with the reply the simulator gives, then the printer's bytes arrive,
 * and the comparison pairs each reply with a waiting request before comparing the two. A
 * difference in shape reaches the onDifference callback and structural(), while a differing value
 * is counted in values() without a call. A request has to be asked before its reply comes, and
 * finish() turns the requests still waiting into missing replies.
 */
#include "tools/tap_comparison.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fakes.h"
#include "link/framer.h"
#include "link/reply.h"

namespace krv {
namespace {

using test::frame;

// Goes through the real Framer, so the comparison gets a Request as the link code makes it. The
// result of next() is dereferenced unchecked, so the payload has to make one whole frame.
Request requestOf(std::string_view payload, char seq) {
  Framer framer;
  framer.append(frame(payload, seq));
  return *framer.next();
}

// The reply to `payload` sent with `seq`, as krvsim lays it out.
std::string replyTo(std::string_view payload, char seq, std::string_view status,
                    const Answer& answer) {
  // The echo comes from the parsed request's head, so a reply built with another `seq` differs in
  // its echo. `status` is the second status word; the first is left to encodeReply.
  return encodeReply(requestOf(payload, seq).head, status, answer);
}

// Holds one comparison and records what it reports. `seen` and `frames` grow together, so the same
// index in both belongs to one difference.
class Fixture {
 public:
  // The callback keeps `this`, so a Fixture must stay where it was built: a copy's comparison
  // would go on writing into the first one's vectors.
  Fixture() {
    comparison.onDifference = [this](const TapComparison::Difference& d) {
      seen.push_back(d.kind);
      frames.push_back(d.frame);
    };
  }
  void ask(std::string_view payload, char seq, const std::string& simulator) {
    comparison.request(requestOf(payload, seq), simulator);
  }
  std::map<std::string, std::uint64_t> kinds() const { return comparison.structural(); }

  TapComparison comparison;
  std::vector<std::string> seen;
  std::vector<std::uint64_t> frames;
};

// The fourth byte of its frame is the FS, so the reply's echo ends there and leaves out the N.
const std::string kQuery = "8\x1cN";
// Split after each separator because a hex escape takes every hex digit that follows: "\x1c00"
// would be read as one escape too large for a char.
const std::string kCounters =
    "0\x1c"
    "00\x1c"
    "45\x1c"
    "1";

// `kinds` is the exact list of differences expected, in the order they are reported; an empty list
// means the replies count as alike in shape.
struct ShapeCase {
  const char* name;
  std::string printer;
  std::string simulator;
  std::vector<std::string> kinds;
};

std::string query(std::string_view status, const Answer& answer, char seq = '!') {
  return replyTo(kQuery, seq, status, answer);
}

// Found by GoogleTest through the type's namespace. Without it a failing case would be shown as a
// dump of the struct's bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class ShapeTest : public testing::TestWithParam<ShapeCase> {};

// The count of one compared reply matters as much as the kinds: it shows that even a reply with a
// wrong echo or wrong check characters was paired with the request, not thrown away.
TEST_P(ShapeTest, ReportsWhatDiffersInShapeOnly) {
  const ShapeCase& c = GetParam();
  Fixture f;
  f.ask(kQuery, '!', c.simulator);
  f.comparison.printerBytes(c.printer);
  EXPECT_EQ(f.seen, c.kinds);
  EXPECT_EQ(f.comparison.compared(), 1u);
}

// Works only while the check is four digits long, as for the short replies here. A reply under
// four bytes would wrap the position round and make replace throw.
std::string withCheck(std::string reply, std::string_view check) {
  return reply.replace(reply.size() - 4, 4, check);
}

// Has to stay below kCounters: objects at namespace scope in one source file are initialised in
// the order they are defined.
const Answer kData = Answer::data(kCounters);

// Each case changes one thing and expects at most one kind. Status 3600 against 0600 also raises
// the byte sum by 3, yet only the status is reported, because check characters are judged against
// the reply's own bytes and not against the simulator's. OtherPrinterStatus is put together by
// hand, since query() can set only the second status word, and its check is worked out afresh so
// that it adds no difference of its own.
INSTANTIATE_TEST_SUITE_P(
    Replies, ShapeTest,
    testing::Values(ShapeCase{"Same", query("0600", kData), query("0600", kData), {}},
                    // Counters that hang on the printer's memory are counted, not said.
                    ShapeCase{"OtherValue",
                              query("0600", Answer::data("0\x1c"
                                                         "00\x1c"
                                                         "45\x1c"
                                                         "42")),
                              query("0600", kData),
                              {}},
                    // The error word comes with the error: one difference, not two.
                    ShapeCase{"RefusedWhereAnswered",
                              query("8620", Answer::refused(0)),
                              query("0600", kData),
                              {TapComparison::kError}},
                    ShapeCase{"AnsweredWhereRefused",
                              query("0600", kData),
                              query("8620", Answer::refused(2)),
                              {TapComparison::kError}},
                    ShapeCase{"OtherErrorField",
                              query("8620", Answer::refused(1)),
                              query("8620", Answer::refused(2)),
                              {TapComparison::kError}},
                    ShapeCase{"OtherFiscalStatus",
                              query("3600", kData),
                              query("0600", kData),
                              {TapComparison::kStatus}},
                    ShapeCase{"OtherPrinterStatus",
                              "\x02!8\x1c"
                              "0040\x1c"
                              "0600\x1c" +
                                  kCounters + "\x03" +
                                  checkDigits(byteSum("\x02!8\x1c"
                                                      "0040\x1c"
                                                      "0600\x1c" +
                                                      kCounters + "\x03")),
                              query("0600", kData),
                              {TapComparison::kStatus}},
                    ShapeCase{"OneMoreField",
                              query("0600", Answer::data(kCounters + "\x1c"
                                                                     "7")),
                              query("0600", kData),
                              {TapComparison::kFields}},
                    ShapeCase{"DoneWhereData",
                              query("0600", Answer::done()),
                              query("0600", kData),
                              {TapComparison::kFields}},
                    ShapeCase{"OtherEcho",
                              query("0600", kData, '#'),
                              query("0600", kData),
                              {TapComparison::kEcho}},
                    ShapeCase{"OtherDc2Count",
                              "\x12\x12" + query("0600", kData),
                              query("0600", kData),
                              {TapComparison::kDc2}},
                    ShapeCase{"WrongCheckCharacters",
                              withCheck(query("0600", kData), "0000"),
                              query("0600", kData),
                              {TapComparison::kChecksum}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// Two commands show that the counts are kept apart by command as well as by field. In the first
// reply fields 1 and 4 differ (1 for 0, 42 for 1), in the second only field 2, which makes three
// entries of one.
TEST(TapComparisonTest, CountsValueDifferencesByCommandAndField) {
  Fixture f;
  f.ask(kQuery, '!', query("0600", kData));
  f.comparison.printerBytes(query("0600", Answer::data("1\x1c"
                                                       "00\x1c"
                                                       "45\x1c"
                                                       "42")));
  f.ask("E", '"',
        replyTo("E", '"', "0600",
                Answer::data("1\x1c"
                             "0000000001\x1c"
                             "0000000000\x1c"
                             "0")));
  f.comparison.printerBytes(replyTo("E", '"', "0600",
                                    Answer::data("1\x1c"
                                                 "0000000042\x1c"
                                                 "0000000000\x1c"
                                                 "0")));
  // Named as the simulator's answer names them.
  const std::map<std::string, std::uint64_t> expected{{"8N field 1 (always 0)", 1},
                                                      {"8N field 4 (date)", 1},
                                                      {"E field 2 (last invoice number)", 1}};
  EXPECT_EQ(f.comparison.values(), expected);
  // Differing values must not reach the callback.
  EXPECT_TRUE(f.seen.empty());
}

// The trailing FS makes the fourth byte of the frame a separator, so the reply's echo ends in FS
// and not in ETX.
const std::string kDrawer = "{\x1c";
std::string drawerReply(char seq) {
  return replyTo(kDrawer, seq, "0600", Answer::done());
}

// A reply lost on the line and the host's retry answered: one missing
// reply, and the frames after it compared as before.
TEST(TapComparisonTest, LostReplyAndRetryCostOneMissingReply) {
  Fixture f;
  f.ask(kDrawer, '!', drawerReply('!'));
  f.ask(kDrawer, '!', drawerReply('!'));  // the retry
  f.comparison.printerBytes(drawerReply('!'));
  // Nothing shows yet that the retry's reply is lost. The reply to this later request does: it
  // passes over the waiting retry, which then counts as missing.
  f.ask(kQuery, '"', query("0600", kData, '"'));
  f.comparison.printerBytes(query("0600", kData, '"'));
  f.ask(kDrawer, '#', drawerReply('#'));
  f.comparison.printerBytes(drawerReply('#'));
  f.comparison.finish();
  EXPECT_EQ(f.seen, std::vector<std::string>{TapComparison::kNoReply});
  // The drawer once, the query and the second drawer; the unanswered retry is not compared.
  EXPECT_EQ(f.comparison.compared(), 3u);
}

// A slow reply and the retry the host sent meanwhile are both answered,
// late: nothing differs.
TEST(TapComparisonTest, SlowReplyBehindARetryIsNoDifference) {
  // Differs from the lost reply only in the second drawer reply. Both requests carry the same
  // sequence character, so the replies have to be used up one for each request.
  Fixture f;
  f.ask(kDrawer, '!', drawerReply('!'));
  f.ask(kDrawer, '!', drawerReply('!'));
  f.comparison.printerBytes(drawerReply('!'));
  f.comparison.printerBytes(drawerReply('!'));
  f.ask(kQuery, '"', query("0600", kData, '"'));
  f.comparison.printerBytes(query("0600", kData, '"'));
  f.comparison.finish();
  EXPECT_TRUE(f.seen.empty());
  EXPECT_EQ(f.comparison.compared(), 3u);
}

TEST(TapComparisonTest, AReplySkippedIsMissingAndTheNextStillMatches) {
  Fixture f;
  f.ask(kDrawer, '!', drawerReply('!'));
  f.ask(kQuery, '"', query("0600", kData, '"'));
  f.comparison.printerBytes(query("0600", kData, '"'));
  // Checked without finish(): the gap is reported as soon as a later request is answered.
  EXPECT_EQ(f.seen, std::vector<std::string>{TapComparison::kNoReply});
  // Frames are counted from 1, and the number is that of the request left without a reply, not of
  // the one that showed the gap.
  EXPECT_EQ(f.frames, std::vector<std::uint64_t>{1});
}

TEST(TapComparisonTest, RepliesNobodyAskedForAndRequestsNeverAnswered) {
  Fixture f;
  // No request is waiting yet, so this whole and valid reply is an extra one. It must not be kept
  // and matched to a request asked later.
  f.comparison.printerBytes(drawerReply('!'));
  f.ask(kDrawer, '"', drawerReply('"'));
  f.ask(kDrawer, '#', drawerReply('#'));
  f.comparison.finish();
  const std::map<std::string, std::uint64_t> expected{{TapComparison::kExtraReply, 1},
                                                      {TapComparison::kNoReply, 2}};
  EXPECT_EQ(f.kinds(), expected);
}

// A serial line hands bytes over in any pieces: a reply byte by byte,
// noise and DC2 bytes ahead of it, and a fifth check digit that comes
// in a read of its own.
TEST(TapComparisonTest, RepliesAreReadAcrossArrivals) {
  // The three DC2 bytes stand in the simulator's reply too, so their number agrees and they are
  // not noise; only FF and 01 are stray.
  Fixture f;
  const std::string open =
      "@\x1c"
      "Cliente\x1c"
      "V-1";
  const std::string reply = "\x12\x12\x12" + replyTo(open, '!', "3600", Answer::done());
  f.ask(open, '!', reply);
  f.comparison.printerBytes("\xff\x01");
  for (const char c : reply) f.comparison.printerBytes(std::string(1, c));

  // 300 bytes of E9 add up to 300 x 233 = 69900, or 1110C in hex, so the check needs five digits.
  const std::string wide(300, '\xe9');  // the reply's byte sum passes FFFF
  const std::string text = "8\x1cZ";
  const std::string long_reply = replyTo(text, '"', "3600", Answer::data(wide));
  // Stops the test if the check is not five digits long, since the cut below would then prove
  // nothing about a late fifth digit.
  ASSERT_EQ(long_reply.size() - long_reply.rfind('\x03') - 1, 5u);
  f.ask(text, '"', long_reply);
  // Ends after the fourth digit, where a check of the usual length would be complete. The last
  // digit must still join this reply and not be counted as stray.
  f.comparison.printerBytes(long_reply.substr(0, long_reply.size() - 1));
  f.comparison.printerBytes(long_reply.substr(long_reply.size() - 1));
  f.comparison.finish();

  // The message is evaluated only when the check fails, and then `seen` has a front element.
  EXPECT_TRUE(f.seen.empty()) << f.seen.front();
  EXPECT_EQ(f.comparison.compared(), 2u);
  EXPECT_EQ(f.comparison.strayBytes(), 2u);
}

// Bytes with no STX ahead of them are counted and dropped at once. The second piece opens a frame
// that never ends: it gives no reply, and its nine bytes are not added to the stray count, even
// after finish().
TEST(TapComparisonTest, GarbageFromThePrinterIsNeitherHeldNorAReply) {
  Fixture f;
  f.comparison.printerBytes(std::string(100000, 'x'));
  f.comparison.printerBytes("\x02garbage\x02");
  f.comparison.finish();
  EXPECT_EQ(f.comparison.replies(), 0u);
  EXPECT_EQ(f.comparison.strayBytes(), 100000u);
  EXPECT_EQ(f.kinds().count(TapComparison::kExtraReply), 0u);
}

// The text is compared whole, so its layout is fixed here too. One value difference (42 for 1) and
// one unanswered drawer request fill both sections, and the missing reply explains 2 requests
// against 1 compared.
TEST(TapComparisonTest, SummaryNamesFramesKindsAndFields) {
  Fixture f;
  f.ask(kQuery, '!', query("0600", kData));
  f.comparison.printerBytes(query("0600", Answer::data("0\x1c"
                                                       "00\x1c"
                                                       "45\x1c"
                                                       "42")));
  f.ask(kDrawer, '"', drawerReply('"'));
  f.comparison.finish();
  EXPECT_EQ(f.comparison.summary(),
            "frames: 2 requests, 1 replies from the printer, 1 compared\n"
            "structural differences: 1\n"
            "  no-reply: 1\n"
            "value differences: 1\n"
            "  8N field 4 (date): 1\n");
}

}  // namespace
}  // namespace krv
