#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krv {

// Local wall-clock time, broken down; the shells read the system clock,
// tests use a fixed one.
struct LocalTime {
  int year = 2000;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", a real calendar date, years
// 1000 to 9999. nullopt for anything else.
std::optional<LocalTime> parseLocalTime(std::string_view text);

}  // namespace krv
