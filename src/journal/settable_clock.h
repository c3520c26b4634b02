#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "journal/clock.h"

namespace krv {

// The printer's clock as a host test wants it: the system's local time,
// or a time set on the command line or the control channel that runs on
// from there, or one held still so journals and replies are reproducible.
class SettableClock : public Clock {
 public:
  // `system` is read for the running clock; it must outlive this one.
  explicit SettableClock(Clock& system) : system_(system) {}

  LocalTime now() override;

  // From now on the clock reads `t`, and runs on (or stays, when frozen).
  void set(const LocalTime& t);
  // Moves the clock by `seconds`, either way, running or frozen.
  void shift(std::int64_t seconds);
  // Holds the clock at its present reading.
  void freeze();
  // Lets a frozen clock run on from the reading it holds.
  void run();
  bool frozen() const { return frozenAt_.has_value(); }

 private:
  Clock& system_;
  std::int64_t offset_ = 0;               // seconds added to the system's time
  std::optional<std::int64_t> frozenAt_;  // the held reading, when frozen
};

// Seconds on a plain count from 1970-01-01 00:00 with no time zone: local
// time is only ever compared with and moved against local time.
std::int64_t localSeconds(const LocalTime& t);
LocalTime fromLocalSeconds(std::int64_t seconds);

}  // namespace krv
