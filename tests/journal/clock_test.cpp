#include <gtest/gtest.h>

#include "fakes.h"
#include "journal/format.h"
#include "journal/settable_clock.h"

namespace krv::test {
namespace {

struct ParseCase {
  const char* name;
  const char* text;
  bool valid;
  LocalTime expected;
};

class ClockText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ClockText, ParsesOnlyRealTimes) {
  const auto t = parseLocalTime(GetParam().text);
  ASSERT_EQ(t.has_value(), GetParam().valid);
  if (!t) return;
  const LocalTime& e = GetParam().expected;
  EXPECT_EQ(formatLocalTime(*t), formatLocalTime(e));
}

INSTANTIATE_TEST_SUITE_P(
    Clock, ClockText,
    ::testing::Values(ParseCase{"MinutesOnly", "2025-01-31 08:05", true, {2025, 1, 31, 8, 5, 0}},
                      ParseCase{
                          "WithSeconds", "2025-01-31 08:05:59", true, {2025, 1, 31, 8, 5, 59}},
                      ParseCase{"LeapDay", "2024-02-29 23:59:59", true, {2024, 2, 29, 23, 59, 59}},
                      ParseCase{"NoLeapDay", "2025-02-29 10:00", false, {}},
                      ParseCase{"MonthThirteen", "2025-13-01 10:00", false, {}},
                      ParseCase{"DayZero", "2025-01-00 10:00", false, {}},
                      ParseCase{"Hour24", "2025-01-01 24:00", false, {}},
                      ParseCase{"Second60", "2025-01-01 10:00:60", false, {}},
                      ParseCase{"ShortYear", "25-01-01 10:00", false, {}},
                      ParseCase{"NoTime", "2025-01-01", false, {}},
                      ParseCase{"TSeparator", "2025-01-01T10:00", false, {}},
                      ParseCase{"TrailingBlank", "2025-01-01 10:00 ", false, {}},
                      ParseCase{"SignedField", "2025-+1-01 10:00", false, {}},
                      ParseCase{"Empty", "", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class SettableClockTest : public ::testing::Test {
 protected:
  std::string now() { return formatLocalTime(clock.now()); }
  void systemAdvances(int seconds) {
    system.time = fromLocalSeconds(localSeconds(system.time) + seconds);
  }
  FixedClock system;  // 2024-03-15 14:32:07
  SettableClock clock{system};
};

TEST_F(SettableClockTest, FollowsTheSystemUntilSet) {
  EXPECT_EQ(now(), "2024-03-15 14:32:07");
  systemAdvances(60);
  EXPECT_EQ(now(), "2024-03-15 14:33:07");
}

TEST_F(SettableClockTest, SetTimeRunsOnAcrossMidnightAndYearEnd) {
  clock.set({2025, 12, 31, 23, 59, 30});
  systemAdvances(45);
  EXPECT_EQ(now(), "2026-01-01 00:00:15");
}

TEST_F(SettableClockTest, FrozenStaysUntilRun) {
  clock.set({2025, 6, 1, 9, 0, 0});
  clock.freeze();
  systemAdvances(3600);
  EXPECT_EQ(now(), "2025-06-01 09:00:00");
  clock.shift(90);
  EXPECT_EQ(now(), "2025-06-01 09:01:30") << "a frozen clock still moves when told";
  clock.run();
  systemAdvances(10);
  EXPECT_EQ(now(), "2025-06-01 09:01:40") << "runs on from what it held";
}

TEST_F(SettableClockTest, SetWhileFrozenStaysFrozen) {
  clock.freeze();
  clock.set({2030, 1, 1, 0, 0, 0});
  systemAdvances(5);
  EXPECT_TRUE(clock.frozen());
  EXPECT_EQ(now(), "2030-01-01 00:00:00");
}

TEST_F(SettableClockTest, ShiftBackOverAMonthStart) {
  clock.set({2024, 3, 1, 0, 0, 10});
  clock.shift(-20);
  EXPECT_EQ(now(), "2024-02-29 23:59:50");
}

TEST(LocalSeconds, RoundTripsBeforeAndAfter1970) {
  for (const LocalTime t :
       {LocalTime{1969, 12, 31, 23, 59, 59}, LocalTime{1000, 1, 1, 0, 0, 0},
        LocalTime{9999, 12, 31, 23, 59, 59}, LocalTime{2000, 2, 29, 12, 0, 0}}) {
    EXPECT_EQ(formatLocalTime(fromLocalSeconds(localSeconds(t))), formatLocalTime(t));
  }
  EXPECT_EQ(localSeconds({1970, 1, 2, 0, 0, 1}), 86401);
}

}  // namespace
}  // namespace krv::test
