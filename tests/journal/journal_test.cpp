#include "journal/journal.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "fakes.h"

namespace krv {
namespace {

using test::FixedClock;
// The journal's lines as printed.
using CollectingSink = test::FakeJournal;

// A labelled totals line as it must look: the 23-column label, then the
// amount text right-aligned in 17 columns.
std::string line(std::string_view label, std::string_view amount) {
  std::string out(label);
  out.resize(23, ' ');
  if (amount.size() < 17) out.append(17 - amount.size(), ' ');
  out += amount;
  return out;
}

class JournalTest : public testing::Test {
 protected:
  CollectingSink sink;
  FixedClock clock;
  FixedRegionalSettings regional;
  Journal journal{sink, clock, regional};
};

TEST_F(JournalTest, HeaderIsTheSameSixLinesEveryTime) {
  const std::vector<std::string> header = {
      "               SENIAT",           "         Impresora DEMO KRV",
      "          RIF: J-40718253-6",     "   Av Central Torre Norte P10 Of 15",
      "       Sector El Centro. Ciudad", "     www.krv-demo.example",
  };
  journal.printHeader();
  EXPECT_EQ(sink.lines, header);
  journal.printHeader();
  ASSERT_EQ(sink.lines.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(sink.lines.begin() + 6, sink.lines.end()), header);
}

TEST_F(JournalTest, AllZeroTableHasNoIgtfLines) {
  EXPECT_EQ(journal.printTotals(Totals{}), 0);
  const std::vector<std::string> expected = {
      line("EXENTO", "0.00"),       line("PERCIBIDO", "0.00"),    line("BI G 16.00%", "0.00"),
      line("BI R  8.00%", "0.00"),  line("BI A 31.00%", "0.00"),  line("IVA G 16.00%", "0.00"),
      line("IVA R  8.00%", "0.00"), line("IVA A 31.00%", "0.00"), line("TOTAL IVA", "0.00"),
      line("TOTAL Bs", "0.00"),
  };
  EXPECT_EQ(sink.lines, expected);
  for (const std::string& l : sink.lines) EXPECT_EQ(l.size(), 40u) << l;
}

TEST_F(JournalTest, FullTableInPrintedOrderWithIgtf) {
  Totals t{};
  t[0] = 100;                                                // exempt
  t[1] = 100000;                                             // base G
  t[2] = 5000;                                               // base R
  t[3] = 2000;                                               // base A
  t[4] = 250;                                                // perceived
  t[5] = 16000;                                              // tax G
  t[6] = 400;                                                // tax R
  t[7] = 620;                                                // tax A
  t[8] = 300;                                                // igtf
  for (std::size_t i = 9; i < t.size(); ++i) t[i] = 999999;  // not part of the block

  EXPECT_EQ(journal.printTotals(t), 124670);
  const std::vector<std::string> expected = {
      line("EXENTO", "1.00"),       line("PERCIBIDO", "2.50"),    line("BI G 16.00%", "1000.00"),
      line("BI R  8.00%", "50.00"), line("BI A 31.00%", "20.00"), line("IVA G 16.00%", "160.00"),
      line("IVA R  8.00%", "4.00"), line("IVA A 31.00%", "6.20"), line("Base IGTF", "100.00"),
      line("IGTF 3%", "3.00"),      line("TOTAL IVA", "170.20"),  line("TOTAL Bs", "1246.70"),
  };
  EXPECT_EQ(sink.lines, expected);
}

TEST_F(JournalTest, NegativeIgtfPrintsNoIgtfLinesButCountsInTotal) {
  Totals t{};
  t[0] = 1000;
  t[5] = -160;  // a negative tax keeps its sign in both totals
  t[8] = -50;
  EXPECT_EQ(journal.printTotals(t), 790);
  ASSERT_EQ(sink.lines.size(), 10u);
  EXPECT_EQ(sink.lines[5], line("IVA G 16.00%", "-1.60"));
  EXPECT_EQ(sink.lines[8], line("TOTAL IVA", "-1.60"));
  EXPECT_EQ(sink.lines[9], line("TOTAL Bs", "7.90"));
}

// The engine never holds such a table (a sum beyond 64 bits is refused
// before it is made); given one, the journal still prints without undefined
// behaviour.
TEST_F(JournalTest, SumsWrapAroundInsteadOfOverflowing) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  Totals t{};
  t[0] = kMax;
  t[4] = 1;
  t[5] = kMax;
  t[6] = kMax;
  t[7] = 2;
  // MAX + 1 + MAX + MAX + 2 wraps round to MIN; MAX + MAX + 2 to zero.
  EXPECT_EQ(journal.printTotals(t), kMin);
  EXPECT_EQ(sink.lines[8], line("TOTAL IVA", "0.00"));
  EXPECT_EQ(sink.lines[9], line("TOTAL Bs", "-92233720368547758.08"));
}

TEST_F(JournalTest, UsesTheRegionalDecimalSeparatorOfEachCall) {
  Totals t{};
  t[8] = 1;
  regional.set({",", "/", ":"});
  journal.printTotals(t);
  EXPECT_EQ(sink.lines[8], line("Base IGTF", "0,33"));
  EXPECT_EQ(sink.lines[9], line("IGTF 3%", "0,01"));
}

struct IgtfRow {
  const char* name;
  std::int64_t igtf;
  const char* base;
  const char* igtfText;  // the IGTF line's amount
};

class IgtfBaseTest : public testing::TestWithParam<IgtfRow> {};

// The base is igtf / 0.03 truncated, not rounded: the rate held in extended
// precision lies just below 0.03, so exact thirds must not lose a céntimo.
TEST_P(IgtfBaseTest, BaseLineFollowsTheIgtf) {
  CollectingSink sink;
  FixedClock clock;
  FixedRegionalSettings regional;
  Journal journal(sink, clock, regional);
  Totals t{};
  t[8] = GetParam().igtf;
  journal.printTotals(t);
  ASSERT_EQ(sink.lines.size(), 12u);
  EXPECT_EQ(sink.lines[8], line("Base IGTF", GetParam().base));
  EXPECT_EQ(sink.lines[9], line("IGTF 3%", GetParam().igtfText));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IgtfBaseTest,
    testing::Values(IgtfRow{"OneCentimo", 1, "0.33", "0.01"},
                    IgtfRow{"ExactHundred", 3, "1.00", "0.03"},
                    IgtfRow{"Hundred", 100, "33.33", "1.00"},
                    IgtfRow{"ThreeHundred", 300, "100.00", "3.00"},
                    IgtfRow{"LargestBelow1e17", 99999999999999999, "33333333333333333.00",
                            "999999999999999.99"},
                    // The base no longer fits in 64 bits: it saturates.
                    IgtfRow{"Int64MaxSaturates", std::numeric_limits<std::int64_t>::max(),
                            "92233720368547758.07", "92233720368547758.07"}),
    [](const testing::TestParamInfo<IgtfRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krv
