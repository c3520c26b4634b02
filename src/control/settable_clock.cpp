/*
 * Derives a clock reading from the system's local time plus an offset, or from a held reading
 * while frozen. Both are plain second counts, so setting and shifting are integer arithmetic, and
 * the calendar fields are rebuilt when the clock is read. The free functions convert between
 * counts and calendar fields, and parse and print the text form.
 */
#include "control/settable_clock.h"

#include <chrono>
#include <cstdio>

namespace krv {

LocalTime SettableClock::now() {
  if (frozenAt_) return fromLocalSeconds(*frozenAt_);
  return fromLocalSeconds(localSeconds(system_.now()) + offset_);
}

void SettableClock::set(const LocalTime& t) {
  if (frozenAt_) {
    frozenAt_ = localSeconds(t);
  } else {
    // Stores the distance, not the time: setting 12:00:00 while the system reads 11:50:00 gives
    // 600, and later readings keep advancing.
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
  // A second freeze keeps the reading already held.
  if (!frozenAt_) frozenAt_ = localSeconds(now());
}

void SettableClock::run() {
  if (!frozenAt_) return;
  const std::int64_t held = *frozenAt_;
  frozenAt_.reset();
  // Computed afresh, since the system's time moved on during the hold: a held 1000 with the system
  // at 1600 gives -600, so now() continues from 1000.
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
  // Division truncates toward zero, so counts before 1970 need a borrow: -1 gives day 0 and rest
  // -1, which become day -1 and rest 86399, or 1969-12-31 23:59:59.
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

namespace {

// Exactly `width` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<LocalTime> parseLocalTime(std::string_view text) {
  // YYYY-MM-DD HH:MM[:SS]
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  // The length check above makes these fixed indexes valid.
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return std::nullopt;
  if (text.size() == 19 && text[16] != ':') return std::nullopt;
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2),
             h = digits(text, 11, 2), mi = digits(text, 14, 2);
  const auto s = text.size() == 19 ? digits(text, 17, 2) : std::optional<int>(0);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  if (*y < 1000 || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // digits() bounds only the width; ok() rejects days the month lacks, such as 2023-02-29.
  if (!date.ok()) return std::nullopt;
  return LocalTime{*y, *mo, *d, *h, *mi, *s};
}

std::string formatLocalTime(const LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace krv
