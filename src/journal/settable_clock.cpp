#include "journal/settable_clock.h"

#include <chrono>

namespace krv {

LocalTime SettableClock::now() {
  if (frozenAt_) return fromLocalSeconds(*frozenAt_);
  return fromLocalSeconds(localSeconds(system_.now()) + offset_);
}

void SettableClock::set(const LocalTime& t) {
  if (frozenAt_) {
    frozenAt_ = localSeconds(t);
  } else {
    offset_ = localSeconds(t) - localSeconds(system_.now());
  }
}

void SettableClock::shift(std::int64_t seconds) {
  if (frozenAt_) {
    *frozenAt_ += seconds;
  } else {
    offset_ += seconds;
  }
}

void SettableClock::freeze() {
  if (!frozenAt_) frozenAt_ = localSeconds(now());
}

void SettableClock::run() {
  if (!frozenAt_) return;
  const std::int64_t held = *frozenAt_;
  frozenAt_.reset();
  offset_ = held - localSeconds(system_.now());
}

std::int64_t localSeconds(const LocalTime& t) {
  using namespace std::chrono;
  const sys_days date =
      year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)};
  return static_cast<std::int64_t>(date.time_since_epoch().count()) * 86400 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

LocalTime fromLocalSeconds(std::int64_t seconds) {
  using namespace std::chrono;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),
          static_cast<int>(rest % 60)};
}

}  // namespace krv
