// The integer parser, the money arithmetic and the journal's number formats
// against plain references: 128-bit arithmetic for the parser, the x87
// unit's extended type for the money arithmetic, the C library for "%W.Nd",
// and for the fixed-point format the C library's 18 significant digits
// rounded once more, as decimal text, at the decimals. Amounts are shown
// from their integer digits, exactly, at every size.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/number.h"
#include "journal/format.h"
#include "journal/money.h"
#include "reference_fixed.h"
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

// One value worked out twice, in software and on the x87 unit.
struct Pair {
  krv::Extended soft;
  long double hard;
};

Pair fromInt(std::int64_t n) {
  return {krv::Extended::fromInt(n), static_cast<long double>(n)};
}

// Values as the engine makes them: integers over a power of ten, times a
// rate or over the IGTF rate, line amounts times a rate, and any value the
// type holds.
Pair pickValue(FuzzedDataProvider& in) {
  const auto n = in.ConsumeIntegral<std::int64_t>();
  const Pair rate = in.PickValueInArray<Pair>({{krv::kRate16, 0.16L},
                                               {krv::kRate8, 0.08L},
                                               {krv::kRate31, 0.31L},
                                               {krv::kRateIgtf, 0.03L}});
  const Pair x = fromInt(n);
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return {x.soft / krv::kHundred, x.hard / 100};
    case 1:
      return {x.soft / krv::kThousand, x.hard / 1000};
    case 2:
      return {x.soft * rate.soft, x.hard * rate.hard};
    case 3:
      return {x.soft / rate.soft, x.hard / rate.hard};
    case 4: {
      // A line amount, P x Q / 1000, times a rate.
      const std::int64_t product = static_cast<std::int64_t>(in.ConsumeIntegral<std::int32_t>()) *
                                   in.ConsumeIntegral<std::int32_t>();
      const Pair line = {krv::Extended::fromInt(product) / krv::kThousand,
                         static_cast<long double>(product) / 1000};
      return {line.soft * rate.soft, line.hard * rate.hard};
    }
    case 5:
      return in.PickValueInArray<Pair>({fromInt(0),
                                        {krv::Extended::fromInt(5) / krv::kThousand, 0.005L},
                                        {krv::Extended::fromInt(9995) / krv::kThousand, 9.995L}});
    default: {
      const krv::Extended e = krv::Extended::fromParts(
          (n & 1) != 0, static_cast<std::uint64_t>(n) | std::uint64_t{1} << 63,
          in.ConsumeIntegralInRange(krv::Extended::kMinShift, krv::Extended::kMaxShift));
      return {e, hardware(e)};
    }
  }
}

// The software result must be the hardware's, bit for bit.
void checkArithmetic(const Pair& value) {
  if (hardware(value.soft) != value.hard) {
    char got[64];
    char want[64];
    std::snprintf(got, sizeof got, "%La", hardware(value.soft));
    std::snprintf(want, sizeof want, "%La", value.hard);
    fail("Extended arithmetic", got, want);
  }
}

void checkFixed(FuzzedDataProvider& in) {
  const Pair value = pickValue(in);
  checkArithmetic(value);
  const int width = in.ConsumeIntegralInRange(-2, 30);
  const int decimals = in.ConsumeIntegralInRange(-2, 24);
  const std::string sep = in.ConsumeRandomLengthString(3);
  const std::string got = krv::formatFixed(value.soft, width, decimals, sep);
  const std::string want = referenceFixed(value.hard, width, decimals, sep);
  if (got != want) fail("formatFixed", got, want);
}

void checkAmount(FuzzedDataProvider& in) {
  const auto centimos = in.ConsumeIntegral<std::int64_t>();
  const std::string sep = in.ConsumeRandomLengthString(3);
  const std::string got = krv::formatAmount(centimos, sep);
  const std::string want = referenceAmount(centimos, sep);
  if (got != want) fail("formatAmount", got, want);
  // Below 10^18 the fixed-point rule's 18 digits are the amount's own.
  if (centimos > -1'000'000'000'000'000'000 && centimos < 1'000'000'000'000'000'000 &&
      want != referenceFixed(static_cast<long double>(centimos) / 100, 17, 2, sep)) {
    fail("formatAmount against the fixed-point rule", got, want);
  }
}

void checkTrunc(FuzzedDataProvider& in) {
  const Pair value = pickValue(in);
  checkArithmetic(value);
  const std::int64_t got = krv::truncToInt64(value.soft);
  std::int64_t want = 0;
  if (value.hard >= 0x1p63L) {
    want = INT64_MAX;
  } else if (value.hard < -0x1p63L) {
    want = INT64_MIN;
  } else {
    want = static_cast<std::int64_t>(std::trunc(value.hard));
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
