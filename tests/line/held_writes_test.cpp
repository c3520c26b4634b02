#include "line/held_writes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace krv;
using namespace std::chrono_literals;

namespace {

// Time moves only when the test says so; the one wake-up fires when due.
class FakeTimer : public WriteTimer {
 public:
  TimePoint now() const override { return now_; }
  void wakeAt(TimePoint when, std::function<void()> wake) override {
    due_ = when;
    wake_ = std::move(wake);
  }
  void cancel() override { due_.reset(); }

  // Moves time on by `step`, firing the wake-up whenever it comes due.
  void advance(std::chrono::milliseconds step) {
    const TimePoint end = now_ + step;
    while (due_ && *due_ <= end) {
      now_ = std::max(now_, *due_);
      due_.reset();
      wake_();
    }
    now_ = end;
  }
  // Moves time on without waking anything, as a loop busy elsewhere does.
  void skip(std::chrono::milliseconds step) { now_ += step; }
  // A wake-up that comes before its time, as coarse timers do.
  void fireEarly() {
    if (!due_) return;
    due_.reset();
    wake_();
  }
  bool armed() const { return due_.has_value(); }

 private:
  TimePoint now_{};
  std::optional<TimePoint> due_;
  std::function<void()> wake_;
};

class HeldWritesTest : public testing::Test {
 protected:
  long nowMs() const {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(timer_.now().time_since_epoch())
            .count());
  }

  FakeTimer timer_;
  std::vector<std::pair<long, std::string>> sent_;  // ms since start, bytes
  std::vector<std::pair<long, std::string>> left_;  // whole pieces, once gone
  HeldWrites held_{
      timer_, [this](std::string_view bytes) { sent_.emplace_back(nowMs(), std::string(bytes)); },
      [this](std::string_view whole) { left_.emplace_back(nowMs(), std::string(whole)); }};
};

TEST_F(HeldWritesTest, PiecesLeaveInOrderEachPauseCountedFromThePieceAhead) {
  held_.add(300ms, "a");
  held_.add(0ms, "b");    // behind "a", not ahead of it
  held_.add(200ms, "c");  // its pause counts from when "b" leaves
  held_.add(0ms, "d");
  EXPECT_EQ(held_.count(), 4u);
  EXPECT_EQ(held_.bytes(), 4u);
  timer_.advance(299ms);
  EXPECT_TRUE(sent_.empty());
  timer_.advance(1000ms);
  EXPECT_EQ(sent_, (std::vector<std::pair<long, std::string>>{
                       {300, "a"}, {300, "b"}, {500, "c"}, {500, "d"}}));
  EXPECT_TRUE(held_.empty());
  EXPECT_FALSE(timer_.armed());
}

TEST_F(HeldWritesTest, AnEarlyWakeUpSendsNothingBeforeItsTime) {
  held_.add(100ms, "x");
  timer_.advance(50ms);
  timer_.fireEarly();
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(timer_.armed());  // asked again for the real time
  timer_.advance(50ms);
  EXPECT_EQ(sent_, (std::vector<std::pair<long, std::string>>{{100, "x"}}));
}

TEST_F(HeldWritesTest, ALatePieceCountsItsPauseFromNowNotFromTheLastOneSent) {
  held_.add(100ms, "a");
  timer_.advance(1000ms);
  held_.add(100ms, "b");
  timer_.advance(100ms);
  EXPECT_EQ(sent_, (std::vector<std::pair<long, std::string>>{{100, "a"}, {1100, "b"}}));
}

TEST_F(HeldWritesTest, ClearDropsEverythingAndDisarms) {
  held_.add(100ms, "stale");
  held_.clear();
  EXPECT_TRUE(held_.empty());
  EXPECT_EQ(held_.bytes(), 0u);
  EXPECT_FALSE(timer_.armed());
  timer_.advance(500ms);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(HeldWritesTest, ANegativeDelayIsNoDelay) {
  held_.add(-5ms, "x");
  timer_.advance(0ms);
  EXPECT_EQ(sent_, (std::vector<std::pair<long, std::string>>{{0, "x"}}));
}

TEST_F(HeldWritesTest, WithoutALineSpeedAnUnheldWriteLeavesAtOnceWhole) {
  held_.add(0ms, "now");
  EXPECT_EQ(sent_, (std::vector<std::pair<long, std::string>>{{0, "now"}}));
  EXPECT_EQ(left_, sent_);
  EXPECT_TRUE(held_.empty());
}

// A line at 1000 bit/s: 10 ms a byte. Each row adds its pieces at time 0
// (after the host's bytes, if any) and lists when each byte reaches the
// port; a reply that left whole at the end of its line time fails them.
struct PacedCase {
  const char* name;
  std::size_t received;  // the host's bytes just in
  std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces;
  std::vector<std::pair<long, std::string>> sent;
};

class PacedHeldWritesTest : public HeldWritesTest, public testing::WithParamInterface<PacedCase> {};

TEST_P(PacedHeldWritesTest, EachByteLeavesOnceItHasCrossedTheLine) {
  held_.setBaud(1000);
  held_.received(GetParam().received);
  for (const auto& [delay, bytes] : GetParam().pieces) held_.add(delay, bytes);
  timer_.advance(10s);
  EXPECT_EQ(sent_, GetParam().sent);
  EXPECT_TRUE(held_.empty());
  EXPECT_EQ(held_.bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Line, PacedHeldWritesTest,
    testing::Values(
        PacedCase{"OneReplyByteByByte", 0, {{0ms, "abc"}}, {{10, "a"}, {20, "b"}, {30, "c"}}},
        PacedCase{"AfterTheRequestHasCrossed", 4, {{0ms, "ab"}}, {{50, "a"}, {60, "b"}}},
        PacedCase{"LatencyOnceBeforeTheFirstByte", 0, {{25ms, "ab"}}, {{35, "a"}, {45, "b"}}},
        PacedCase{"ASplitReplyPausesBetweenItsHalves",
                  0,
                  {{0ms, "ab"}, {100ms, "cd"}},
                  {{10, "a"}, {20, "b"}, {130, "c"}, {140, "d"}}},
        PacedCase{
            "BackToBackWritesKeepThePace", 0, {{0ms, "a"}, {0ms, "b"}}, {{10, "a"}, {20, "b"}}}),
    [](const testing::TestParamInfo<PacedCase>& info) { return std::string(info.param.name); });

TEST_F(HeldWritesTest, APacedPieceIsTappedOnceWholeWhenItsLastByteHasLeft) {
  held_.setBaud(1000);
  held_.add(0ms, "abc");
  timer_.advance(25ms);
  EXPECT_TRUE(left_.empty());
  EXPECT_EQ(held_.bytes(), 1u);
  timer_.advance(5ms);
  EXPECT_EQ(left_, (std::vector<std::pair<long, std::string>>{{30, "abc"}}));
}

TEST_F(HeldWritesTest, ALateWakeUpSendsEveryByteDueSoThePaceHolds) {
  held_.setBaud(1000);
  held_.add(0ms, "abcd");
  timer_.skip(35ms);  // a busy loop wakes the line only now
  timer_.advance(0ms);
  timer_.advance(10ms);
  EXPECT_EQ(sent_, (std::vector<std::pair<long, std::string>>{{35, "abc"}, {40, "d"}}));
}

TEST_F(HeldWritesTest, TheHostsBytesAfterAReplyDoNotHoldItUp) {
  held_.setBaud(1000);
  held_.add(0ms, "ab");
  held_.received(5);  // the host talks over the reply: the line is full duplex
  timer_.advance(20ms);
  EXPECT_EQ(sent_, (std::vector<std::pair<long, std::string>>{{10, "a"}, {20, "b"}}));
  held_.add(0ms, "c");  // answers the 5 bytes, which are in at 50
  timer_.advance(100ms);
  EXPECT_EQ(sent_.back(), (std::pair<long, std::string>{60, "c"}));
}

}  // namespace
