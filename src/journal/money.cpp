#include "journal/money.h"

#include <limits>

namespace krv {
namespace {

__extension__ typedef unsigned __int128 U128;

// The nearest of mantissa and mantissa + 1, by what was cut off below it:
// more than half a unit goes up, exactly half goes to the even one. A
// carry out of the top bit makes the next power of two.
Extended roundToNearest(bool negative, std::uint64_t mantissa, int shift, bool aboveHalf,
                        bool exactHalf) {
  if (aboveHalf || (exactHalf && (mantissa & 1) != 0)) {
    ++mantissa;
    if (mantissa == 0) return Extended::fromParts(negative, std::uint64_t{1} << 63, shift - 1);
  }
  return Extended::fromParts(negative, mantissa, shift);
}

}  // namespace

Extended operator*(Extended a, Extended b) {
  if (a.isZero() || b.isZero()) return Extended{};
  const bool negative = a.negative() != b.negative();
  // Both mantissas lie in [2^63, 2^64), so the product lies in
  // [2^126, 2^128): its top 64 bits start at bit 64 or at bit 63.
  const U128 product = U128{a.mantissa()} * b.mantissa();
  const int top = (product >> 127) != 0 ? 64 : 63;
  const auto mantissa = static_cast<std::uint64_t>(product >> top);
  const U128 rest = product & ((U128{1} << top) - 1);
  const U128 half = U128{1} << (top - 1);
  return roundToNearest(negative, mantissa, a.shift() + b.shift() - top, rest > half, rest == half);
}

Extended operator/(Extended a, Extended b) {
  if (a.isZero()) return Extended{};
  const bool negative = a.negative() != b.negative();
  if (b.isZero()) return Extended::fromParts(negative, ~std::uint64_t{0}, Extended::kMinShift);
  // The quotient of the mantissas lies in (1/2, 2): scaled by 2^63 or 2^64
  // so that its integer part has exactly 64 bits; the remainder decides
  // the rounding.
  const int scale = a.mantissa() >= b.mantissa() ? 63 : 64;
  const U128 dividend = U128{a.mantissa()} << scale;
  const auto quotient = static_cast<std::uint64_t>(dividend / b.mantissa());
  // The remainder is below 2^64, so the low halves give it without a second
  // 128-bit division.
  const std::uint64_t remainder = static_cast<std::uint64_t>(dividend) - quotient * b.mantissa();
  // remainder < divisor, so divisor - remainder does not wrap and the
  // comparison with half the divisor needs no wider type.
  const std::uint64_t fromAbove = b.mantissa() - remainder;
  return roundToNearest(negative, quotient, a.shift() - b.shift() + scale, remainder > fromAbove,
                        remainder == fromAbove);
}

std::int64_t truncToInt64(Extended value) {
  if (value.isZero() || value.shift() >= 64) return 0;
  if (value.shift() <= 0) {
    // At least 2^63 in magnitude: -2^63 itself is the minimum, the rest
    // saturates.
    return value.negative() ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
  }
  // Below 2^63 now, so the negation cannot overflow.
  const auto magnitude = static_cast<std::int64_t>(value.mantissa() >> value.shift());
  return value.negative() ? -magnitude : magnitude;
}

ItemAmounts itemAmounts(std::int64_t price, std::int64_t quantity, Extended rate) {
  ItemAmounts out;
  // |price|, |quantity| <= 2^31: the product needs at most 63 bits.
  out.line = Extended::fromInt(price * quantity) / kThousand;
  out.base = truncToInt64(out.line);
  out.tax = truncToInt64(out.line * rate);
  return out;
}

std::int64_t igtfOf(std::int64_t amount) {
  return truncToInt64(Extended::fromInt(amount) * kRateIgtf);
}

std::int64_t igtfBaseOf(std::int64_t igtf) {
  return truncToInt64(Extended::fromInt(igtf) / kRateIgtf);
}

bool igtfBaseFits(std::int64_t igtf) {
  // A shift of at least one puts the magnitude below 2^63.
  const Extended base = Extended::fromInt(igtf) / kRateIgtf;
  return base.isZero() || base.shift() > 0;
}

}  // namespace krv
