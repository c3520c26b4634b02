// The money rule's hard cases, with their results written out: worked out
// by hand and with exact rational arithmetic, and the same as the x87
// unit's (money_hardware_test compares the two by the million). They run on
// every system and compiler, so a build whose arithmetic drifts fails here.
#include "journal/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "journal/format.h"

namespace krv {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// ------------------------------------------------------------ the arithmetic

struct Bits {
  bool negative;
  std::uint64_t mantissa;
  int shift;
};

struct ArithmeticRow {
  const char* name;
  Extended got;
  Bits expected;
};

void PrintTo(const ArithmeticRow& r, std::ostream* os) {
  *os << r.name;
}

class ArithmeticTest : public testing::TestWithParam<ArithmeticRow> {};

TEST_P(ArithmeticTest, GivesTheNearestValueBitForBit) {
  const ArithmeticRow& r = GetParam();
  EXPECT_EQ(r.got.negative(), r.expected.negative);
  EXPECT_EQ(r.got.mantissa(), r.expected.mantissa) << std::hex << r.got.mantissa();
  EXPECT_EQ(r.got.shift(), r.expected.shift);
}

const Extended kIntMax = Extended::fromInt(kMax);
const Extended kLargest = Extended::fromParts(false, ~std::uint64_t{0}, Extended::kMinShift);
const Extended kSmallest = Extended::fromParts(false, std::uint64_t{1} << 63, Extended::kMaxShift);

INSTANTIATE_TEST_SUITE_P(
    Rows, ArithmeticTest,
    testing::Values(
        ArithmeticRow{"IntMaxIsExact", kIntMax, {false, 0xFFFFFFFFFFFFFFFE, 1}},
        ArithmeticRow{"IntMinIsExact", Extended::fromInt(kMin), {true, 0x8000000000000000, 0}},
        ArithmeticRow{"OneIsExact", Extended::fromInt(1), {false, 0x8000000000000000, 63}},
        // The rates as the x87 unit's literals hold them.
        ArithmeticRow{"Rate16", kRate16, {false, 0xA3D70A3D70A3D70A, 66}},
        ArithmeticRow{"Rate8", kRate8, {false, 0xA3D70A3D70A3D70A, 67}},
        ArithmeticRow{"Rate31", kRate31, {false, 0x9EB851EB851EB852, 65}},
        ArithmeticRow{"RateIgtf", kRateIgtf, {false, 0xF5C28F5C28F5C28F, 69}},
        // 3 x (2^63 - 1) needs 65 bits and ends in a 1: a tie, kept even.
        ArithmeticRow{
            "TieStaysEven", kIntMax* Extended::fromInt(3), {false, 0xBFFFFFFFFFFFFFFE, -1}},
        // 3 x (2^63 - 3): a tie whose lower neighbour is odd goes up.
        ArithmeticRow{"TieGoesUpToEven",
                      Extended::fromInt(kMax - 2) * Extended::fromInt(3),
                      {false, 0xBFFFFFFFFFFFFFFC, -1}},
        // 5 x 0.16 falls exactly between two values just below 0.8.
        ArithmeticRow{
            "RateProductTie", Extended::fromInt(5) * kRate16, {false, 0xCCCCCCCCCCCCCCCC, 64}},
        // The rates lie below 0.03 and 0.16, but the nearest value of the
        // product is the whole number: truncating the mantissa instead would
        // lose a céntimo.
        ArithmeticRow{"HundredTimesIgtfIsThree",
                      Extended::fromInt(100) * kRateIgtf,
                      {false, 0xC000000000000000, 62}},
        ArithmeticRow{"HundredTimesRate16IsSixteen",
                      Extended::fromInt(100) * kRate16,
                      {false, 0x8000000000000000, 59}},
        ArithmeticRow{"NegativeTimesIgtf",
                      Extended::fromInt(-3333) * kRateIgtf,
                      {true, 0xC7FAE147AE147AE1, 57}},
        ArithmeticRow{"IntMaxTimesRate31", kIntMax* kRate31, {false, 0x9EB851EB851EB851, 2}},
        ArithmeticRow{"OneOverIgtfIsAThird",
                      Extended::fromInt(1) / kRateIgtf,
                      {false, 0x8555555555555556, 58}},
        ArithmeticRow{"ThreeHundredOverIgtfIsExact",
                      Extended::fromInt(300) / kRateIgtf,
                      {false, 0x9C40000000000000, 50}},
        // 2.675 lies just below its nearest value's neighbour above.
        ArithmeticRow{"ThousandthsOfAQuantity",
                      Extended::fromInt(2675) / kThousand,
                      {false, 0xAB33333333333333, 62}},
        ArithmeticRow{"IntMaxOverThousand", kIntMax / kThousand, {false, 0x83126E978D4FDF3A, 10}},
        ArithmeticRow{
            "IntMinOverHundred", Extended::fromInt(kMin) / kHundred, {true, 0xA3D70A3D70A3D70A, 7}},
        ArithmeticRow{"ZeroTimesRate", Extended::fromInt(0) * kRate31, {false, 0, 0}},
        ArithmeticRow{"ZeroOverThousand", Extended::fromInt(0) / kThousand, {false, 0, 0}},
        // Outside the window the money rule never leaves: held at its ends.
        ArithmeticRow{"DivisionByZeroIsTheLargest",
                      Extended::fromInt(-1) / Extended{},
                      {true, 0xFFFFFFFFFFFFFFFF, Extended::kMinShift}},
        ArithmeticRow{"OverflowIsTheLargest",
                      kLargest* kLargest,
                      {false, 0xFFFFFFFFFFFFFFFF, Extended::kMinShift}},
        ArithmeticRow{"UnderflowIsTheSmallest",
                      kSmallest* kSmallest,
                      {false, 0x8000000000000000, Extended::kMaxShift}}),
    rowName<ArithmeticRow>);

// ---------------------------------------------------------------- truncation

struct TruncRow {
  const char* name;
  Extended value;
  std::int64_t expected;
};

void PrintTo(const TruncRow& r, std::ostream* os) {
  *os << r.name;
}

class TruncToInt64Test : public testing::TestWithParam<TruncRow> {};

TEST_P(TruncToInt64Test, TruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(truncToInt64(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TruncToInt64Test,
    testing::Values(TruncRow{"PositiveFraction", Extended::fromInt(1999) / kThousand, 1},
                    TruncRow{"NegativeFraction", Extended::fromInt(-1500) / kThousand, -1},
                    TruncRow{"BelowOneIsZero", Extended::fromInt(-999) / kThousand, 0},
                    TruncRow{"IgtfBaseOfOne", Extended::fromInt(1) / kRateIgtf, 33},
                    TruncRow{"LargestBelowTwoTo63", kIntMax, kMax},
                    TruncRow{"TwoTo63Saturates",
                             Extended::fromParts(false, std::uint64_t{1} << 63, 0), kMax},
                    TruncRow{"HugeSaturates", kLargest, kMax},
                    TruncRow{"MinusTwoTo63IsExact", Extended::fromInt(kMin), kMin},
                    TruncRow{"HugeNegativeSaturates", Extended::fromParts(true, 1, -70), kMin},
                    TruncRow{"TinyIsZero", Extended::fromParts(true, 1, 100), 0}),
    rowName<TruncRow>);

// ------------------------------------------------------------------- items

struct ItemRow {
  const char* name;
  std::int64_t price;
  std::int64_t quantity;
  Extended rate;
  std::int64_t base;
  std::int64_t tax;
  const char* quantityLine;
};

void PrintTo(const ItemRow& r, std::ostream* os) {
  *os << r.name;
}

class ItemAmountsTest : public testing::TestWithParam<ItemRow> {};

TEST_P(ItemAmountsTest, BaseTaxAndQuantityLine) {
  const ItemRow& r = GetParam();
  const ItemAmounts a = itemAmounts(r.price, r.quantity, r.rate);
  EXPECT_EQ(a.base, r.base);
  EXPECT_EQ(a.tax, r.tax);
  EXPECT_EQ(formatQuantityLine(r.quantity, r.price, a.line, "."), r.quantityLine);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ItemAmountsTest,
    testing::Values(
        ItemRow{"OneUnitAtSixteen", 250, 1000, kRate16, 250, 40,
                " 1.000             2.50             2.50"},
        // 499.5 céntimos: the base keeps 499, the tax 39 (39.96); printed,
        // 4.995 rounds half away from zero.
        ItemRow{"HalfCentimoLineAtEight", 333, 1500, kRate8, 499, 39,
                " 1.500             3.33             5.00"},
        ItemRow{"QuantityLineAtEight", 334, 1500, kRate8, 501, 40,
                " 1.500             3.34             5.01"},
        // 2.675 bolívars lies just below 2.675 in binary; its 18 digits
        // are 2.675 exactly, which prints 2.68 (2.67 at double precision).
        ItemRow{"LinePrintsAsHalfOfLastPlace", 100, 2675, kRate16, 267, 42,
                " 2.675             1.00             2.68"},
        // 1.005 céntimos at 16 %: 1 to the base, 0 to the tax (0.1608).
        ItemRow{"ThousandthsOfACentimoAreCut", 1005, 1, kRate16, 1, 0,
                " 0.001            10.05             0.01"},
        ItemRow{"HundredAtSixteenIsExact", 100, 1000, kRate16, 100, 16,
                " 1.000             1.00             1.00"},
        ItemRow{"NegativeLineTruncatesTowardZero", 1, -1500, kRate16, -1, 0,
                "-1.500             0.01            -0.02"},
        ItemRow{"ThirdOfACentimo", 1, 333, kRate31, 0, 0,
                " 0.333             0.01             0.00"},
        ItemRow{"UntaxedLine", 999, 1001, Extended{}, 999, 0,
                " 1.001             9.99            10.00"},
        // The 32-bit ends: 19-digit line amounts widen the line, each
        // column still set off by a blank.
        ItemRow{"LargestLineAtThirtyOne", 2147483647, 2147483647, kRate31, 4611686014132420,
                1429622664381050, "2147483.647      21474836.47 46116860141324.21"},
        ItemRow{"LargestCorrectionAtEight", -2147483648, -2147483648, kRate8, 4611686018427387,
                368934881474191, "-2147483.648     -21474836.48 46116860184273.88"},
        ItemRow{"LargestNegativeLine", 2147483647, -2147483648, kRate16, -4611686016279904,
                -737869762604784, "-2147483.648      21474836.47 -46116860162799.04"},
        // A line amount of exactly 17 columns fills its column.
        ItemRow{"LineAmountFillsItsColumn", 2147483647, 999999999, kRate16, 2147483644852516,
                343597383176402, "999999.999      21474836.47 21474836448525.16"},
        // 16 columns leave the one blank of the format.
        ItemRow{"LineAmountOneShortOfItsColumn", 999999999, 999999999, Extended{}, 999999998000000,
                0, "999999.999       9999999.99 9999999980000.00"}),
    rowName<ItemRow>);

// --------------------------------------------------------------------- IGTF

struct IgtfRow {
  const char* name;
  std::int64_t amount;
  std::int64_t igtf;  // Trunc(amount x 0.03)
  std::int64_t base;  // Trunc(amount / 0.03)
};

void PrintTo(const IgtfRow& r, std::ostream* os) {
  *os << r.name;
}

class IgtfTest : public testing::TestWithParam<IgtfRow> {};

TEST_P(IgtfTest, IgtfAndBaseAreTruncated) {
  EXPECT_EQ(igtfOf(GetParam().amount), GetParam().igtf);
  EXPECT_EQ(igtfBaseOf(GetParam().amount), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(Rows, IgtfTest,
                         testing::Values(IgtfRow{"OneCentimo", 1, 0, 33},
                                         IgtfRow{"Three", 3, 0, 100},
                                         IgtfRow{"Hundred", 100, 3, 3333},
                                         IgtfRow{"ThreeHundred", 300, 9, 10000},
                                         IgtfRow{"ThreePercentOf3333", 3333, 99, 111100},
                                         IgtfRow{"NegativeTowardZero", -3333, -99, -111100},
                                         IgtfRow{"LargestBaseBelow1e17", 99999999999999999,
                                                 2999999999999999, 3333333333333333300},
                                         IgtfRow{"Int64Max", kMax, 276701161105643274, kMax},
                                         IgtfRow{"Int64Min", kMin, -276701161105643274, kMin}),
                         rowName<IgtfRow>);

}  // namespace
}  // namespace krv
