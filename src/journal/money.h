#pragma once

#include <bit>
#include <cstdint>

namespace krv {

// The printer's money arithmetic, written out instead of borrowed from a
// floating-point unit: a binary value with a 64-bit mantissa whose every
// product and quotient is rounded to the nearest, ties to even, as in the
// x87 extended format. Hosts reconcile our totals with the printer's to
// the céntimo; written out, every compiler and CPU gives the same ones,
// where a hardware type with another mantissa (double, ARM's 113-bit long
// double) or another precision setting would not.
//
// A value is zero or ±mantissa / 2^shift with the mantissa's top bit set.
// The shift is held within [kMinShift, kMaxShift]: from 2^-61 up to below
// 2^128, a window wide enough for every value the money rule makes (line
// amounts of at least 1/1000 céntimo times a rate, IGTF bases below 2^69)
// and narrow enough for the decimal conversion to stay exact in 128-bit
// integers. A result outside it is held at its nearer end with its sign.
class Extended {
 public:
  static constexpr int kMinShift = -64;
  static constexpr int kMaxShift = 124;

  constexpr Extended() = default;

  // The exact value ±mantissa / 2^shift; the mantissa is normalised here.
  static constexpr Extended fromParts(bool negative, std::uint64_t mantissa, int shift) {
    Extended e;
    if (mantissa == 0) return e;
    const int lead = std::countl_zero(mantissa);
    e.mantissa_ = mantissa << lead;
    e.shift_ = shift + lead;
    e.negative_ = negative;
    e.clampShift();
    return e;
  }

  // Every 64-bit integer is exact: INT64_MIN included.
  static constexpr Extended fromInt(std::int64_t n) {
    const bool negative = n < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    return fromParts(negative, magnitude, 0);
  }

  constexpr bool isZero() const { return mantissa_ == 0; }
  constexpr bool negative() const { return negative_; }
  constexpr std::uint64_t mantissa() const { return mantissa_; }
  constexpr int shift() const { return shift_; }

  // Rounded to the nearest value, ties to even.
  friend Extended operator*(Extended a, Extended b);
  // Rounded likewise. Dividing by zero gives the largest value of the
  // dividend's sign (zero for zero): the money rule only divides by its
  // constants.
  friend Extended operator/(Extended a, Extended b);

  constexpr bool operator==(const Extended&) const = default;

 private:
  constexpr void clampShift() {
    if (shift_ < kMinShift) {
      mantissa_ = ~std::uint64_t{0};
      shift_ = kMinShift;
    } else if (shift_ > kMaxShift) {
      mantissa_ = std::uint64_t{1} << 63;
      shift_ = kMaxShift;
    }
  }

  std::uint64_t mantissa_ = 0;
  std::int32_t shift_ = 0;
  bool negative_ = false;
};

// Toward zero to a signed 64-bit integer. Values beyond the 64-bit range
// saturate to its ends.
std::int64_t truncToInt64(Extended value);

// The exact decimal values of the rates cannot be held in binary; each rate
// is the extended value nearest to it, mantissa and shift written out.
// Obtained with exact rational arithmetic (Python's fractions): for rate r
// the shift k puts r × 2^k in [2^63, 2^64), and the mantissa is r × 2^k
// rounded to the nearest integer, the fraction that was dropped noted
// beside it. The same values as the x87 unit's 0.16L, 0.08L, 0.31L, 0.03L.
// 0.16 × 2^66 = 11805916207174113034 + 6/25: rounded down, just below 0.16.
inline constexpr Extended kRate16 = Extended::fromParts(false, 0xA3D70A3D70A3D70A, 66);
// 0.08 × 2^67 = 11805916207174113034 + 6/25: rounded down, just below 0.08.
inline constexpr Extended kRate8 = Extended::fromParts(false, 0xA3D70A3D70A3D70A, 67);
// 0.31 × 2^65 = 11436981325699922001 + 23/25: rounded up, just above 0.31.
inline constexpr Extended kRate31 = Extended::fromParts(false, 0x9EB851EB851EB852, 65);
// 0.03 × 2^69 = 17708874310761169551 + 9/25: rounded down, just below 0.03.
inline constexpr Extended kRateIgtf = Extended::fromParts(false, 0xF5C28F5C28F5C28F, 69);

// An item's amounts. The line amount is price × quantity ÷ 1000 (the
// product formed exactly in 64 bits: both are 32-bit values), kept
// unrounded for the quantity line; the base and the tax are truncated
// toward zero, the tax taken from the unrounded line amount. Nothing is
// rounded to the céntimo: 1.005 céntimos at 16 % add 1 to the base and 0
// to the tax.
struct ItemAmounts {
  Extended line;
  std::int64_t base = 0;
  std::int64_t tax = 0;
};
// A zero rate (an untaxed class) gives no tax.
ItemAmounts itemAmounts(std::int64_t price, std::int64_t quantity, Extended rate);

// The IGTF of an amount: Trunc(amount × 0.03). 3 % of 3333 is 99.
std::int64_t igtfOf(std::int64_t amount);

// The amount an IGTF was charged on: Trunc(igtf ÷ 0.03). The rate lies
// just below 0.03, so exact thirds keep their last céntimo: 300 gives 10000.
std::int64_t igtfBaseOf(std::int64_t igtf);
// Whether that base lies below 2^63 in magnitude, not saturated: an IGTF
// of more than 3 % of the largest amount has none.
bool igtfBaseFits(std::int64_t igtf);

// The divisors of the quotients the journal prints: quantities in
// thousandths, céntimos in hundredths.
inline constexpr Extended kThousand = Extended::fromInt(1000);
inline constexpr Extended kHundred = Extended::fromInt(100);

}  // namespace krv
