#include "journal/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace krv {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Rows print as their names in failure messages.
template <typename Row>
requires requires(const Row& r) {
  r.name;
}
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// ---------------------------------------------------------------- fixed point

struct FixedRow {
  const char* name;
  Extended value;
  int width;
  int decimals;
  const char* sep;
  const char* expected;
};

class FormatFixedTest : public testing::TestWithParam<FixedRow> {};

TEST_P(FormatFixedTest, Formats) {
  const FixedRow& r = GetParam();
  EXPECT_EQ(formatFixed(r.value, r.width, r.decimals, r.sep), r.expected);
}

// n / d, the nearest value to the decimal fraction: what a literal of
// the hardware's extended type holds.
Extended ratio(std::int64_t n, std::int64_t d) {
  return Extended::fromInt(n) / Extended::fromInt(d);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatFixedTest,
    testing::Values(
        FixedRow{"HalfRoundsAwayFromZero", ratio(125, 1000), 0, 2, ".", "0.13"},
        FixedRow{"NegativeHalfRoundsAwayFromZero", ratio(-125, 1000), 0, 2, ".", "-0.13"},
        // 2.675 in extended lies 9e-20 below 2.675: at 18 digits it is 2.675 exactly.
        FixedRow{"ExtendedJustBelowHalfIsAHalf", ratio(2675, 1000), 0, 2, ".", "2.68"},
        // The double 2.675 (0x1.5666666666666p+1) lies 1.8e-16 below: the
        // 18 digits keep that.
        FixedRow{"DoubleBelowHalfStaysBelow", Extended::fromParts(false, 0x15666666666666, 51), 0,
                 2, ".", "2.67"},
        // No decimals, no separator, as in "%.0f".
        FixedRow{"HalfWithNoDecimals", ratio(5, 2), 0, 0, ".", "3"},
        FixedRow{"NegativeHalfWithNoDecimals", ratio(-5, 2), 0, 0, ".", "-3"},
        FixedRow{"HalfBelowOneWithNoDecimals", ratio(1, 2), 0, 0, ".", "1"},
        FixedRow{"FirstDigitIsTheRoundingDigit", ratio(5, 100), 0, 1, ".", "0.1"},
        FixedRow{"CarryIntoNewIntegerDigit", ratio(9995, 1000), 0, 2, ".", "10.00"},
        FixedRow{"CarryOutOfZeroIntegerPart", ratio(995, 1000), 0, 2, ".", "1.00"},
        FixedRow{"BelowHalfOfLastPlace", ratio(4, 1000), 0, 2, ".", "0.00"},
        FixedRow{"FarBelowLastPlace", ratio(4, 10000), 0, 2, ".", "0.00"},
        FixedRow{"NegativeRoundedToZeroKeepsSign", ratio(-4, 1000), 0, 2, ".", "-0.00"},
        FixedRow{"ZeroHasNoSign", Extended::fromInt(0), 0, 2, ".", "0.00"},
        FixedRow{"QuantityIsSpacePaddedNotZeroFilled", ratio(15, 10), 6, 3, ".", " 1.500"},
        FixedRow{"WiderThanFieldIsNotCut", ratio(123456, 1000), 6, 3, ".", "123.456"},
        FixedRow{"EmptySeparator", ratio(15, 10), 6, 3, "", "  1500"},
        FixedRow{"MultiCharSeparator", ratio(15, 10), 8, 3, "<>", "  1<>500"},
        FixedRow{"CommaSeparator", ratio(-12345, 10), 10, 2, ",", "  -1234,50"},
        // 19-digit integers keep 18 significant digits.
        FixedRow{"NineteenDigitsRoundUp", Extended::fromInt(1234567890123456789), 0, 2, ".",
                 "1234567890123456790.00"},
        // Exact ties at the 18th digit go to the even digit.
        FixedRow{"TieAtEighteenDigitsToEvenUp", Extended::fromInt(1000000000000000015), 0, 0, ".",
                 "1000000000000000020"},
        FixedRow{"TieAtEighteenDigitsToEvenDown", Extended::fromInt(1000000000000000025), 0, 0, ".",
                 "1000000000000000020"},
        FixedRow{"BeyondSixtyFourBits",
                 Extended::fromInt(1234567890123456789) * Extended::fromInt(10000), 0, 2, ".",
                 "12345678901234567900000.00"},
        // The ends of the value window: just below 2^128 and 2^-61.
        FixedRow{"Largest", Extended::fromParts(false, ~std::uint64_t{0}, Extended::kMinShift), 0,
                 0, ".", "340282366920938463000000000000000000000"},
        FixedRow{"SmallestNegative",
                 Extended::fromParts(true, std::uint64_t{1} << 63, Extended::kMaxShift), 0, 3, ".",
                 "-0.000"}),
    rowName<FixedRow>);

// Amounts of fewer than 19 digits and thousandths of any 32-bit quantity
// must come out exact through the floating-point path.
TEST(FormatFixedExactness, QuotientsOfIntegersShowTheirDigits) {
  std::mt19937_64 rng(20240315);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 18);
    std::int64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    std::int64_t centimos = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(limit));
    if (rng() & 1) centimos = -centimos;
    const Extended value = Extended::fromInt(centimos) / kHundred;
    const std::uint64_t cents = centimos < 0 ? 0 - static_cast<std::uint64_t>(centimos)
                                             : static_cast<std::uint64_t>(centimos);
    char plain[32];
    std::snprintf(plain, sizeof plain, "%s%llu.%02llu", centimos < 0 ? "-" : "",
                  static_cast<unsigned long long>(cents / 100),
                  static_cast<unsigned long long>(cents % 100));
    char amount[40];
    std::snprintf(amount, sizeof amount, "%17s", plain);
    ASSERT_EQ(formatFixed(value, 17, 2, "."), amount) << centimos;

    const auto quantity = static_cast<std::int32_t>(rng());
    const std::uint64_t magnitude = quantity < 0 ? 0 - static_cast<std::uint64_t>(quantity)
                                                 : static_cast<std::uint64_t>(quantity);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%s%llu.%03llu", quantity < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 1000),
                  static_cast<unsigned long long>(magnitude % 1000));
    ASSERT_EQ(formatFixed(Extended::fromInt(quantity) / kThousand, 0, 3, "."), expected)
        << quantity;
  }
}

// With enough decimals nothing is rounded at the last place, so the text is
// the 18-digit reduction itself; the C library's "%.17Le" is the reference
// wherever long double holds a 64-bit mantissa exactly.
TEST(FormatFixedExactness, EighteenDigitsMatchTheCLibrary) {
  if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "long double is too narrow";
  constexpr int kDecimals = 48;
  std::mt19937_64 rng(7);
  // Shifts from 2^-20 to 2^84: beyond that 48 decimals cannot show the value.
  std::uniform_int_distribution<int> shift(-20, 84);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t mantissa = rng() | std::uint64_t{1} << 63;
    const bool negative = (rng() & 1) != 0;
    const Extended value = Extended::fromParts(negative, mantissa, shift(rng));
    const long double magnitude = std::ldexp(static_cast<long double>(mantissa), -value.shift());

    char ref[64];
    std::snprintf(ref, sizeof ref, "%.17Le", magnitude);
    std::string digits;
    const char* p = ref;
    for (; *p != 'e'; ++p) {
      if (*p != '.') digits.push_back(*p);
    }
    const int pointPos = std::atoi(p + 1) + 1;
    std::string expected = negative ? "-" : "";
    if (pointPos <= 0) {
      expected += "0." + std::string(static_cast<std::size_t>(-pointPos), '0') + digits;
    } else if (pointPos >= static_cast<int>(digits.size())) {
      expected +=
          digits + std::string(static_cast<std::size_t>(pointPos) - digits.size(), '0') + ".";
    } else {
      expected += digits.substr(0, static_cast<std::size_t>(pointPos)) + "." +
                  digits.substr(static_cast<std::size_t>(pointPos));
    }
    const std::size_t point = expected.find('.');
    expected.resize(point + 1 + kDecimals, '0');

    ASSERT_EQ(formatFixed(value, 0, kDecimals, "."), expected) << ref;
  }
}

// --------------------------------------------------------------------- amount

struct AmountRow {
  const char* name;
  std::int64_t centimos;
  const char* sep;
  const char* expected;
};

class FormatAmountTest : public testing::TestWithParam<AmountRow> {};

TEST_P(FormatAmountTest, Formats) {
  const AmountRow& r = GetParam();
  EXPECT_EQ(formatAmount(r.centimos, r.sep), r.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatAmountTest,
    testing::Values(
        AmountRow{"Zero", 0, ".", "             0.00"},
        AmountRow{"FiveCentimos", 5, ".", "             0.05"},
        AmountRow{"MinusFiveCentimos", -5, ".", "            -0.05"},
        AmountRow{"CommaSeparatorNoGrouping", 123456, ",", "          1234,56"},
        AmountRow{"PeriodSeparatorNoGrouping", 123456, ".", "          1234.56"},
        AmountRow{"EmptySeparator", 123456, "", "           123456"},
        AmountRow{"MultiCharSeparator", -123456, "<>", "        -1234<>56"},
        AmountRow{"LargestEighteenDigits", 999999999999999999, ".", "9999999999999999.99"},
        AmountRow{"SmallestEighteenDigits", -999999999999999999, ".", "-9999999999999999.99"},
        AmountRow{"NineteenDigitsPowerOfTen", 1000000000000000000, ".", "10000000000000000.00"},
        // Nineteen digits keep their last céntimo: no reduction to 18
        // significant digits, no tie to settle.
        AmountRow{"NineteenDigitsKeepTwentyFive", 1000000000000000025, ".", "10000000000000000.25"},
        AmountRow{"NineteenDigitsKeepSeventyFive", 1000000000000000075, ".",
                  "10000000000000000.75"},
        AmountRow{"NineteenDigitsEndingInNines", -9199999999999999999, ".",
                  "-91999999999999999.99"},
        AmountRow{"Int64Max", kMax, ".", "92233720368547758.07"},
        AmountRow{"Int64MaxLongSeparator", kMax, "<>", "92233720368547758<>07"},
        AmountRow{"Int64Min", kMin, ".", "-92233720368547758.08"},
        AmountRow{"Int64MinComma", kMin, ",", "-92233720368547758,08"},
        AmountRow{"Int64MinPlusOne", kMin + 1, ".", "-92233720368547758.07"}),
    rowName<AmountRow>);

// -------------------------------------------------------------------- integer

struct IntegerRow {
  const char* name;
  std::int64_t value;
  int width;
  int precision;
  const char* expected;
};

class FormatIntegerTest : public testing::TestWithParam<IntegerRow> {};

TEST_P(FormatIntegerTest, Formats) {
  const IntegerRow& r = GetParam();
  EXPECT_EQ(formatInteger(r.value, r.width, r.precision), r.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatIntegerTest,
    testing::Values(IntegerRow{"Width8OfZero", 0, 8, 0, "       0"},
                    IntegerRow{"Width8OfMinus12", -12, 8, 0, "     -12"},
                    IntegerRow{"ZeroWithoutPrecisionIsOneDigit", 0, 0, 0, "0"},
                    IntegerRow{"SignNotCountedInPrecision", -5, 0, 10, "-0000000005"},
                    IntegerRow{"MoreDigitsThanPrecision", 12345678901, 0, 10, "12345678901"},
                    IntegerRow{"WiderThanFieldIsNotCut", 123456789, 3, 0, "123456789"},
                    IntegerRow{"PrecisionThenWidth", -42, 8, 5, "  -00042"},
                    IntegerRow{"Int64Max", kMax, 0, 0, "9223372036854775807"},
                    IntegerRow{"Int64Min", kMin, 0, 0, "-9223372036854775808"},
                    IntegerRow{"Int64MinPaddedAndZeroFilled", kMin, 25, 21,
                               "   -009223372036854775808"}),
    rowName<IntegerRow>);

TEST(DocumentNumberAndPlainDecimal, FollowTheirPatterns) {
  EXPECT_EQ(fmtDocNo(0), "0000000000");
  EXPECT_EQ(fmtDocNo(-5), "-0000000005");
  EXPECT_EQ(fmtDocNo(12345678901), "12345678901");
  EXPECT_EQ(plainDecimal(0), "0");
  EXPECT_EQ(plainDecimal(-17), "-17");
  EXPECT_EQ(plainDecimal(kMin), "-9223372036854775808");
}

// ------------------------------------------------------------------ date/time

struct DateTimeRow {
  const char* name;
  const char* pattern;
  LocalTime time;
  Separators seps;
  const char* expected;
};

constexpr LocalTime kIdes{2024, 3, 15, 14, 32, 7};

class FormatDateTimeTest : public testing::TestWithParam<DateTimeRow> {};

TEST_P(FormatDateTimeTest, Formats) {
  const DateTimeRow& r = GetParam();
  EXPECT_EQ(formatDateTime(r.pattern, r.time, r.seps), r.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatDateTimeTest,
    testing::Values(
        DateTimeRow{"JournalStamp", "dd/mm/yy hh:nn", kIdes, {}, "15/03/24 14:32"},
        DateTimeRow{
            "HyphenDateSeparator", "dd/mm/yy hh:nn", kIdes, {".", "-", ":"}, "15-03-24 14:32"},
        DateTimeRow{
            "EmptyAndLongSeparators", "dd/mm/yy hh:nn", kIdes, {".", "", " h "}, "150324 14 h 32"},
        DateTimeRow{"HourMinuteKeepLeadingZeros", "hhmmii", {2024, 3, 15, 9, 5, 0}, {}, "0905ii"},
        DateTimeRow{"ReportStamp", "yymmddhhnnii", kIdes, {}, "2403151432ii"},
        DateTimeRow{"DateDigits", "yymmdd", kIdes, {}, "240315"},
        DateTimeRow{"TimeDigits", "hhnnss", kIdes, {}, "143207"},
        DateTimeRow{"MinuteAfterHourAcrossSeparator", "hh:mm", kIdes, {}, "14:32"},
        DateTimeRow{"MonthWhenNearestLetterIsNotHour", "hh dd mm", kIdes, {}, "14 15 03"},
        DateTimeRow{"YearOfNewCentury", "yy", {2000, 1, 1, 0, 0, 0}, {}, "00"},
        DateTimeRow{"LoneLettersAreCopied", "d-m-y", kIdes, {}, "d-m-y"}),
    rowName<DateTimeRow>);

}  // namespace
}  // namespace krv
