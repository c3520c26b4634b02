#pragma once

// The references the money arithmetic and the fixed-point format are
// checked against: the x87 unit's extended type, and the C library's
// correctly rounded digits. For x86-64, where long double is that type.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "journal/money.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "the references are the x87 unit's extended type");

// The fixed-point rule written out on decimal text: 18 significant digits
// from the C library (correctly rounded), then a half-away-from-zero
// rounding of that text at the decimals.
inline std::string referenceFixed(long double value, int width, int decimals,
                                  std::string_view sep) {
  if (decimals < 0) decimals = 0;
  std::string out;
  {
    std::string digits = "0";  // integer digits, then the decimals
    if (value != 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(value));
      std::string mant;
      const char* p = buf;
      for (; *p != 'e'; ++p) {
        if (*p != '.') mant.push_back(*p);
      }
      const int exp10 = std::atoi(p + 1);
      // mant holds d.ddd... x 10^exp10; place it on a grid of `decimals + 1`
      // extra places after the point (one guard place for the rounding).
      const int shift = exp10 - 17 + decimals + 1;  // power of ten of mant's last digit
      if (shift >= 0) {
        digits = mant + std::string(static_cast<std::size_t>(shift), '0');
      } else if (-shift < static_cast<int>(mant.size())) {
        digits = mant.substr(0, mant.size() - static_cast<std::size_t>(-shift));
      } else {
        digits = "0";
      }
      // digits is now value x 10^(decimals+1), truncated; round on the guard.
      const bool up = digits.back() >= '5';
      digits.pop_back();
      if (digits.empty()) digits = "0";
      if (up) {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
          digits[static_cast<std::size_t>(i)] = '0';
          --i;
        }
        if (i < 0) {
          digits.insert(0, 1, '1');
        } else {
          ++digits[static_cast<std::size_t>(i)];
        }
      }
    }
    if (digits.size() < static_cast<std::size_t>(decimals) + 1) {
      digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    }
    const std::size_t intLen = digits.size() - static_cast<std::size_t>(decimals);
    std::string intPart = digits.substr(0, intLen);
    while (intPart.size() > 1 && intPart.front() == '0') intPart.erase(0, 1);
    out = (value < 0 ? "-" : "") + intPart;
    if (decimals > 0) out += std::string(sep) + digits.substr(intLen);
  }
  if (width > 0 && out.size() < static_cast<std::size_t>(width)) {
    out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
  }
  return out;
}

// An amount of céntimos as the journal shows it, from the C library's
// integer digits: the quotient by 100, the separator, the last two digits,
// in 17 columns. Exact at every size, where the fixed-point rule's 18
// significant digits lose the last céntimo of a 19-digit amount.
inline std::string referenceAmount(std::int64_t centimos, std::string_view sep) {
  const std::uint64_t magnitude = centimos < 0
                                      ? std::uint64_t{0} - static_cast<std::uint64_t>(centimos)
                                      : static_cast<std::uint64_t>(centimos);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude / 100));
  char decimals[4];
  std::snprintf(decimals, sizeof decimals, "%02u", static_cast<unsigned>(magnitude % 100));
  std::string out = (centimos < 0 ? "-" : "") + std::string(digits) + std::string(sep) + decimals;
  if (out.size() < 17) out.insert(0, 17 - out.size(), ' ');
  return out;
}

// The same value on the x87 unit: exact, the type's window lies well
// inside the hardware's exponent range.
inline long double hardware(krv::Extended e) {
  const long double magnitude = std::ldexp(static_cast<long double>(e.mantissa()), -e.shift());
  return e.negative() ? -magnitude : magnitude;
}
