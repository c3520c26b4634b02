#include "session/held_writes.h"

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
  FakeTimer timer_;
  std::vector<std::pair<long, std::string>> sent_;  // ms since start, bytes
  HeldWrites held_{timer_, [this](std::string_view bytes) {
                     const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         timer_.now().time_since_epoch())
                                         .count();
                     sent_.emplace_back(static_cast<long>(ms), std::string(bytes));
                   }};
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

}  // namespace
