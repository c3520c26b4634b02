#pragma once

// The integer text rule spelled out once more, in 128-bit arithmetic, as
// the reference the parser is fuzzed against: leading spaces, then a sign
// and decimal digits or a hex prefix and hex digits; `bits` is 32 or 64.

#include <cstdint>
#include <optional>
#include <string_view>

inline std::optional<std::int64_t> referenceParse(std::string_view s, int bits) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool hex = false;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    hex = true;
    s.remove_prefix(2);
  } else if (s.starts_with("$") || s.starts_with("x") || s.starts_with("X")) {
    hex = true;
    s.remove_prefix(1);
  }
  bool negative = false;
  if (!hex && (s.starts_with("-") || s.starts_with("+"))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const __int128 cap = static_cast<__int128>(1) << 70;
  __int128 v = 0;
  for (const char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * (hex ? 16 : 10) + d;
    if (v > cap) return std::nullopt;
  }
  const __int128 range = static_cast<__int128>(1) << bits;
  if (hex) {
    if (v >= range) return std::nullopt;
    if (v >= range / 2) v -= range;  // two's complement
    return static_cast<std::int64_t>(v);
  }
  if (negative) v = -v;
  if (v < -range / 2 || v >= range / 2) return std::nullopt;
  return static_cast<std::int64_t>(v);
}
