// The software money arithmetic against the x87 unit's extended type, the
// arithmetic it writes out: every operation the journal and the engine use
// must give the hardware's value bit for bit, and the printed texts the C
// library's digits, over ten million values. x86-64 only; built without
// sanitizers and optimised, so the run stays short in the debug build
// (money_test and the fuzz targets run the same code under them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "journal/format.h"
#include "journal/money.h"
#include "reference_fixed.h"

namespace krv {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The same value in software and on the unit.
struct Both {
  Extended soft;
  long double hard;
};

Both fromInt(std::int64_t n) {
  return {Extended::fromInt(n), static_cast<long double>(n)};
}
Both operator*(Both a, Both b) {
  return {a.soft * b.soft, a.hard * b.hard};
}
Both operator/(Both a, Both b) {
  return {a.soft / b.soft, a.hard / b.hard};
}

const Both kRates[] = {{kRate16, 0.16L}, {kRate8, 0.08L}, {kRate31, 0.31L}};
const Both kIgtf{kRateIgtf, 0.03L};
const Both kHundredBoth = fromInt(100);
const Both kThousandBoth = fromInt(1000);

// The x87 layout read directly: mantissa, then sign and biased exponent.
// Much quicker than frexp, and the run is ten million values long.
bool sameBits(Extended soft, long double hard) {
  std::uint64_t mantissa = 0;
  std::uint16_t signExp = 0;
  std::memcpy(&mantissa, &hard, sizeof mantissa);
  std::memcpy(&signExp, reinterpret_cast<const char*>(&hard) + sizeof mantissa, sizeof signExp);
  if (soft.isZero()) return mantissa == 0 && (signExp & 0x7FFF) == 0;
  return soft.mantissa() == mantissa && soft.negative() == ((signExp & 0x8000) != 0) &&
         16383 + 63 - soft.shift() == (signExp & 0x7FFF);
}

std::int64_t hardTrunc(long double v) {
  if (v >= 0x1p63L) return kMax;
  if (v < -0x1p63L) return kMin;
  return static_cast<std::int64_t>(v);
}

// Draws the values: a mix of uniform ones and the ones where arithmetic
// goes wrong first.
class Values {
 public:
  explicit Values(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t bits() { return rng_(); }
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  bool coin() { return (rng_() & 1) != 0; }

  // A 32-bit field value: small, round, at the ends, or anything.
  std::int64_t field() {
    switch (below(6)) {
      case 0:
        return static_cast<std::int64_t>(below(100000));
      case 1:
        // Multiples of 5 and 25: line amounts ending in a half céntimo
        // or printing as x.xx5.
        return static_cast<std::int64_t>(below(400000)) * 5;
      case 2: {
        const std::int64_t ends[] = {0, 1, -1, 1000, 999, 1001, 0x7FFFFFFF, -0x7FFFFFFF - 1};
        return ends[below(std::size(ends))];
      }
      case 3:
        return -static_cast<std::int64_t>(below(100000));
      default:
        return static_cast<std::int32_t>(bits());
    }
  }

  // A 64-bit amount: any width of digits, next to ±2^63, thirds of round
  // numbers, 19-digit amounts.
  std::int64_t amount() {
    std::int64_t n = 0;
    switch (below(6)) {
      case 0:
        n = static_cast<std::int64_t>(bits() >> below(64));
        break;
      case 1:
        n = kMax - static_cast<std::int64_t>(below(1 << 20));
        break;
      case 2: {
        // 3333, 33333333...: an IGTF whose base is a third.
        std::int64_t thirds = 0;
        for (std::uint64_t d = below(19); d > 0; --d) thirds = thirds * 10 + 3;
        n = thirds * static_cast<std::int64_t>(1 + below(9));
        break;
      }
      case 3:
        n = 1000000000000000000 + static_cast<std::int64_t>(below(8223372036854775807));
        break;
      case 4:
        n = static_cast<std::int64_t>(below(1000000));
        break;
      default:
        n = static_cast<std::int64_t>(bits());
        break;
    }
    return coin() ? n : (n == kMin ? n : -n);
  }

 private:
  std::mt19937_64 rng_;
};

class MoneyHardwareTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "no x87 extended type";
  }

  void expectSame(const char* what, Both v, std::int64_t a, std::int64_t b = 0) {
    if (!sameBits(v.soft, v.hard)) {
      ADD_FAILURE() << what << " of " << a << ", " << b << ": software "
                    << (v.soft.negative() ? "-" : "") << std::hex << v.soft.mantissa() << std::dec
                    << " / 2^" << v.soft.shift() << ", hardware " << static_cast<double>(v.hard);
      ++failures_;
    }
    if (truncToInt64(v.soft) != hardTrunc(v.hard)) {
      ADD_FAILURE() << what << " truncated, of " << a << ", " << b;
      ++failures_;
    }
  }

  void expectText(const char* what, const std::string& got, Both v, int width, int decimals,
                  std::int64_t a) {
    const std::string want = referenceFixed(v.hard, width, decimals, ".");
    if (got != want) {
      ADD_FAILURE() << what << " of " << a << ": \"" << got << "\", the C library's \"" << want
                    << "\"";
      ++failures_;
    }
  }

  // Stops a broken build from printing ten million failures.
  bool tooMany() const { return failures_ > 20; }

  int failures_ = 0;
};

// Each test draws 2.5 million rounds of one to four inputs and compares
// four to eight results a round: 17.5 million inputs, 42.5 million results.
constexpr int kRounds = 2'500'000;

// An item, as the engine books and prints it: the line amount, its tax at
// every rate, and the quantity line's three quotients.
TEST_F(MoneyHardwareTest, ItemsAsTheUnitWorksThemOut) {
  Values values(20240315);
  for (int i = 0; i < kRounds && !tooMany(); ++i) {
    const std::int64_t price = values.field();
    const std::int64_t quantity = values.field();
    const Both line = fromInt(price * quantity) / kThousandBoth;
    expectSame("line amount", line, price, quantity);
    for (const Both& rate : kRates) expectSame("tax", line * rate, price, quantity);
    const Both units = fromInt(quantity) / kThousandBoth;
    const Both bolivars = fromInt(price) / kHundredBoth;
    const Both lineBolivars = line / kHundredBoth;
    expectSame("quantity", units, quantity);
    expectSame("price", bolivars, price);
    expectSame("line in bolivars", lineBolivars, price, quantity);

    const ItemAmounts amounts = itemAmounts(price, quantity, kRates[i % 3].soft);
    ASSERT_EQ(amounts.line, line.soft);
    // One of the three texts each time, the C library being slow.
    switch (i % 3) {
      case 0:
        expectText("quantity text", formatFixed(units.soft, 6, 3, "."), units, 6, 3, quantity);
        break;
      case 1:
        expectText("price text", formatFixed(bolivars.soft, 17, 2, "."), bolivars, 17, 2, price);
        break;
      default:
        expectText("line text", formatFixed(lineBolivars.soft, 17, 2, "."), lineBolivars, 17, 2,
                   price * quantity);
        break;
    }
  }
}

// IGTF and its base on 64-bit amounts, and amounts of 19 digits printed.
TEST_F(MoneyHardwareTest, IgtfAndAmountsAsTheUnitWorksThemOut) {
  Values values(7);
  for (int i = 0; i < kRounds && !tooMany(); ++i) {
    const std::int64_t amount = values.amount();
    const Both x = fromInt(amount);
    expectSame("amount", x, amount);
    expectSame("IGTF", x * kIgtf, amount);
    expectSame("IGTF base", x / kIgtf, amount);
    ASSERT_EQ(igtfOf(amount), hardTrunc(x.hard * 0.03L)) << amount;
    ASSERT_EQ(igtfBaseOf(amount), hardTrunc(x.hard / 0.03L)) << amount;
    const Both bolivars = x / kHundredBoth;
    expectSame("amount in bolivars", bolivars, amount);
    // The text is the amount's own digits; below 10^18 it is also the
    // unit's quotient printed to 18 digits.
    ASSERT_EQ(formatAmount(amount, "."), referenceAmount(amount, ".")) << amount;
    if (i % 2 == 0 && amount > -1'000'000'000'000'000'000 && amount < 1'000'000'000'000'000'000) {
      expectText("amount text", formatAmount(amount, "."), bolivars, 17, 2, amount);
    }
  }
}

// Every pair of 64-bit values, not only the money rule's: uniform
// mantissas, and products of 64-bit integers with small ones, half of
// which fall exactly between two values (ties to even).
TEST_F(MoneyHardwareTest, ProductsAndQuotientsOfAnyValues) {
  Values values(99);
  for (int i = 0; i < kRounds && !tooMany(); ++i) {
    // Values from 1 to 2^64 keep every product and quotient inside the
    // type's window, where it follows the hardware.
    const auto shiftA = static_cast<int>(values.below(61));
    const auto shiftB = static_cast<int>(values.below(61));
    const Extended a = Extended::fromParts(values.coin(), values.bits() | 1ull << 63, shiftA);
    const Extended b = Extended::fromParts(values.coin(), values.bits() | 1ull << 63, shiftB);
    const Both x{a, hardware(a)};
    const Both y{b, hardware(b)};
    expectSame("product", x * y, static_cast<std::int64_t>(a.mantissa()));
    expectSame("quotient", x / y, static_cast<std::int64_t>(a.mantissa()));

    const auto n = static_cast<std::int64_t>(values.bits());
    const auto small = static_cast<std::int64_t>(values.below(1000)) + 2;
    expectSame("integer product", fromInt(n) * fromInt(small), n, small);
    expectSame("integer quotient", fromInt(n) / fromInt(small), n, small);
  }
}

}  // namespace
}  // namespace krv
