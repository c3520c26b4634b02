// The integer parser and the journal's number formats against plain
// references: 128-bit arithmetic for the parser, the C library for "%W.Nd",
// and for the fixed-point format the C library's 18 significant digits
// rounded once more, as decimal text, at the decimals. The amount format
// has two paths (integers below 10^18, the FPU above); both must agree.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/number.h"
#include "journal/format.h"
#include "reference_parse.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view got, std::string_view want) {
  std::fprintf(stderr, "helpers_fuzz: %s\n  got:  \"%.*s\"\n  want: \"%.*s\"\n", what,
               static_cast<int>(got.size()), got.data(), static_cast<int>(want.size()),
               want.data());
  std::abort();
}

void checkParse(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRandomLengthString(40);
  const auto want32 = referenceParse(text, 32);
  const auto got32 = krv::parseInteger(text);
  if (got32.has_value() != want32.has_value() || (got32 && *got32 != *want32)) {
    fail("parseInteger", got32 ? std::to_string(*got32) : "none",
         want32 ? std::to_string(*want32) : "none");
  }
  const auto want64 = referenceParse(text, 64);
  const auto got64 = krv::parseInteger64(text);
  if (got64.has_value() != want64.has_value() || (got64 && *got64 != *want64)) {
    fail("parseInteger64", got64 ? std::to_string(*got64) : "none",
         want64 ? std::to_string(*want64) : "none");
  }
}

void checkInteger(FuzzedDataProvider& in) {
  const auto value = in.ConsumeIntegral<std::int64_t>();
  const int width = in.ConsumeIntegralInRange(-4, 40);
  const int precision = in.ConsumeIntegralInRange(-4, 30);
  // printf prints no digit for "%.0d" of 0 and reads a negative width as
  // the '-' flag; the format promises one digit at least and no left
  // alignment, so those two are mapped away here.
  char want[96];
  if (precision > 0) {
    std::snprintf(want, sizeof want, "%*.*" PRId64, width < 0 ? 0 : width, precision, value);
  } else {
    std::snprintf(want, sizeof want, "%*" PRId64, width < 0 ? 0 : width, value);
  }
  const std::string got = krv::formatInteger(value, width, precision);
  if (got != want) fail("formatInteger", got, want);
}

// The fixed-point rule written out on decimal text: 18 significant digits
// from the C library (correctly rounded), then a half-away-from-zero
// rounding of that text at the decimals.
std::string referenceFixed(krv::Extended value, int width, int decimals, std::string_view sep) {
  if (decimals < 0) decimals = 0;
  std::string out;
  if (std::isnan(value)) {
    out = "NAN";
  } else if (std::isinf(value)) {
    out = value < 0 ? "-INF" : "INF";
  } else {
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

// Values as the engine makes them: integers over a power of ten or times a
// rate, plus any normal or subnormal value, zeros, infinities and NaN.
krv::Extended pickValue(FuzzedDataProvider& in) {
  const auto n = in.ConsumeIntegral<std::int64_t>();
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
      return static_cast<krv::Extended>(n) / 100;
    case 1:
      return static_cast<krv::Extended>(n) / 1000;
    case 2:
      return static_cast<krv::Extended>(n) * 0.16L;
    case 3:
      return std::ldexp(static_cast<krv::Extended>(n), in.ConsumeIntegralInRange(-16500, 16400));
    case 4:
      return in.PickValueInArray<krv::Extended>(
          {0.0L, -0.0L, HUGE_VALL, -HUGE_VALL, NAN, 0.005L, -0.005L, 0.5L, 9.995L});
    default:
      return static_cast<krv::Extended>(n) /
             static_cast<krv::Extended>(std::pow(10.0L, in.ConsumeIntegralInRange(0, 30)));
  }
}

void checkFixed(FuzzedDataProvider& in) {
  const krv::Extended value = pickValue(in);
  const int width = in.ConsumeIntegralInRange(-2, 30);
  const int decimals = in.ConsumeIntegralInRange(-2, 24);
  const std::string sep = in.ConsumeRandomLengthString(3);
  const std::string got = krv::formatFixed(value, width, decimals, sep);
  const std::string want = referenceFixed(value, width, decimals, sep);
  if (got != want) fail("formatFixed", got, want);
}

void checkAmount(FuzzedDataProvider& in) {
  const auto centimos = in.ConsumeIntegral<std::int64_t>();
  const std::string sep = in.ConsumeRandomLengthString(3);
  const std::string got = krv::formatAmount(centimos, sep);
  const std::string want = referenceFixed(static_cast<krv::Extended>(centimos) / 100, 17, 2, sep);
  if (got != want) fail("formatAmount", got, want);
}

void checkTrunc(FuzzedDataProvider& in) {
  const krv::Extended value = pickValue(in);
  const std::int64_t got = krv::truncToInt64(value);
  std::int64_t want = 0;
  if (std::isnan(value)) {
    want = 0;
  } else if (value >= 0x1p63L) {
    want = INT64_MAX;
  } else if (value < -0x1p63L) {
    want = INT64_MIN;
  } else {
    want = static_cast<std::int64_t>(std::trunc(value));
  }
  if (got != want) fail("truncToInt64", std::to_string(got), std::to_string(want));
}

void checkDateTime(FuzzedDataProvider& in) {
  krv::LocalTime t{in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                   in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
  krv::Separators seps{in.ConsumeRandomLengthString(3), in.ConsumeRandomLengthString(3),
                       in.ConsumeRandomLengthString(3)};
  const std::string pattern = in.ConsumeRandomLengthString(32);
  const std::string got = krv::formatDateTime(pattern, t, seps);
  // Each pattern character becomes at most one separator or, per pair, at
  // most a sign and ten digits.
  const std::size_t sepMax = std::max({seps.date.size(), seps.time.size(), std::size_t{1}});
  if (got.size() > pattern.size() * std::max<std::size_t>(sepMax, 6)) {
    fail("formatDateTime grew beyond its pattern", got, pattern);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      checkParse(in);
      break;
    case 1:
      checkInteger(in);
      break;
    case 2:
      checkFixed(in);
      break;
    case 3:
      checkAmount(in);
      break;
    case 4:
      checkTrunc(in);
      break;
    default:
      checkDateTime(in);
      break;
  }
  return 0;
}
