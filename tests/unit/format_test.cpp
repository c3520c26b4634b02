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
  // Limits the printer below to types with a name member, so googletest keeps its own printing for
  // other types.
  r.name;
}
// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row types.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
  // This becomes part of the test's name, so a row's name must be unique in its table and free of
  // spaces and punctuation.
  return info.param.name;
}

// ---------------------------------------------------------------- fixed point

struct FixedRow {
  const char* name;
  Extended value;
  // Minimum width in characters, sign and separator included; short text is padded with spaces on
  // the left and long text is left whole.
  int width;
  // Digits after the separator; with 0 the separator is left out too.
  int decimals;
  const char* sep;
  const char* expected;
};

class FormatFixedTest : public testing::TestWithParam<FixedRow> {};

TEST_P(FormatFixedTest, Formats) {
  const FixedRow& r = GetParam();
  EXPECT_EQ(formatFixed(r.value, r.width, r.decimals, r.sep), r.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FormatFixedTest,
    testing::Values(
        FixedRow{"HalfRoundsAwayFromZero", 0.125L, 0, 2, ".", "0.13"},
        FixedRow{"NegativeHalfRoundsAwayFromZero", -0.125L, 0, 2, ".", "-0.13"},
        // 2.675L lies 9e-20 below 2.675: at 18 digits it is 2.675 exactly.
        FixedRow{"ExtendedJustBelowHalfIsAHalf", 2.675L, 0, 2, ".", "2.68"},
        // The double 2.675 lies 1.8e-16 below: the 18 digits keep that.
        FixedRow{"DoubleBelowHalfStaysBelow", static_cast<Extended>(2.675), 0, 2, ".", "2.67"},
        // No decimals, no separator, as in "%.0f".
        FixedRow{"HalfWithNoDecimals", 2.5L, 0, 0, ".", "3"},
        FixedRow{"NegativeHalfWithNoDecimals", -2.5L, 0, 0, ".", "-3"},
        FixedRow{"HalfBelowOneWithNoDecimals", 0.5L, 0, 0, ".", "1"},
        FixedRow{"FirstDigitIsTheRoundingDigit", 0.05L, 0, 1, ".", "0.1"},
        FixedRow{"CarryIntoNewIntegerDigit", 9.995L, 0, 2, ".", "10.00"},
        FixedRow{"CarryOutOfZeroIntegerPart", 0.995L, 0, 2, ".", "1.00"},
        FixedRow{"BelowHalfOfLastPlace", 0.004L, 0, 2, ".", "0.00"},
        FixedRow{"FarBelowLastPlace", 0.0004L, 0, 2, ".", "0.00"},
        FixedRow{"NegativeRoundedToZeroKeepsSign", -0.004L, 0, 2, ".", "-0.00"},
        FixedRow{"NegativeZeroHasNoSign", -0.0L, 0, 2, ".", "0.00"},
        FixedRow{"QuantityIsSpacePaddedNotZeroFilled", 1.5L, 6, 3, ".", " 1.500"},
        FixedRow{"WiderThanFieldIsNotCut", 123.456L, 6, 3, ".", "123.456"},
        FixedRow{"QuantityLinePrice", 334 / 100.0L, 17, 2, ".", "             3.34"},
        FixedRow{"QuantityLineAmount", 501000 / 1000.0L / 100, 17, 2, ".", "             5.01"},
        FixedRow{"EmptySeparator", 1.5L, 6, 3, "", "  1500"},
        FixedRow{"MultiCharSeparator", 1.5L, 8, 3, "<>", "  1<>500"},
        FixedRow{"CommaSeparator", -1234.5L, 10, 2, ",", "  -1234,50"},
        // 19-digit integers keep 18 significant digits.
        FixedRow{"NineteenDigitsRoundUp", 1234567890123456789.0L, 0, 2, ".",
                 "1234567890123456790.00"},
        // Exact ties at the 18th digit go to the even digit.
        FixedRow{"TieAtEighteenDigitsToEvenUp", 1000000000000000015.0L, 0, 0, ".",
                 "1000000000000000020"},
        FixedRow{"TieAtEighteenDigitsToEvenDown", 1000000000000000025.0L, 0, 0, ".",
                 "1000000000000000020"},
        FixedRow{"BeyondSixtyFourBits", 12345678901234567890123.0L, 0, 2, ".",
                 "12345678901234567900000.00"},
        FixedRow{"Tiny", 3e-25L, 0, 2, ".", "0.00"},
        FixedRow{"Infinity", std::numeric_limits<Extended>::infinity(), 6, 2, ".", "   INF"}),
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
    const Extended value = static_cast<Extended>(centimos) / 100;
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
    ASSERT_EQ(formatFixed(quantity / 1000.0L, 0, 3, "."), expected) << quantity;
  }
}

// With enough decimals nothing is rounded at the last place, so the text is
// the 18-digit reduction itself; the C library's "%.17Le" is the reference.
TEST(FormatFixedExactness, EighteenDigitsMatchTheCLibrary) {
  constexpr int kDecimals = 48;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> exponent(-25.0, 25.0);
  for (int i = 0; i < 20000; ++i) {
    const Extended mantissa = static_cast<Extended>(rng() >> 1) / 9223372036854775808.0L;
    const Extended magnitude = mantissa * std::pow(10.0L, static_cast<Extended>(exponent(rng)));
    const bool negative = (rng() & 1) != 0;
    const Extended value = negative ? -magnitude : magnitude;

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
  // Hundredths: 123456 stands for 1234.56.
  std::int64_t centimos;
  const char* sep;
  const char* expected;
};

class FormatAmountTest : public testing::TestWithParam<AmountRow> {};

TEST_P(FormatAmountTest, Formats) {
  const AmountRow& r = GetParam();
  EXPECT_EQ(formatAmount(r.centimos, r.sep), r.expected);
}

// formatAmount has a fixed minimum width of 17 and two decimals, and goes through the same
// 18-digit reduction. The largest int64 is 92233720368547758.07, which is 19 digits; the last one
// is rounded away, giving .1 and then ".10". Amounts of up to 18 digits come out unchanged.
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
        // Quarter-céntimo ties at the 18th digit: to even.
        AmountRow{"NineteenDigitsTieToEvenDown", 1000000000000000025, ".", "10000000000000000.20"},
        AmountRow{"NineteenDigitsTieToEvenUp", 1000000000000000075, ".", "10000000000000000.80"},
        AmountRow{"Int64Max", kMax, ".", "92233720368547758.10"},
        AmountRow{"Int64Min", kMin, ".", "-92233720368547758.10"},
        AmountRow{"Int64MinComma", kMin, ",", "-92233720368547758,10"}),
    rowName<AmountRow>);

// -------------------------------------------------------------------- integer

struct IntegerRow {
  const char* name;
  std::int64_t value;
  // Minimum width in characters, the sign included.
  int width;
  // Minimum number of digits, filled with zeros and not counting the sign; 0 asks for no filling.
  int precision;
  const char* expected;
};

class FormatIntegerTest : public testing::TestWithParam<IntegerRow> {};

TEST_P(FormatIntegerTest, Formats) {
  const IntegerRow& r = GetParam();
  EXPECT_EQ(formatInteger(r.value, r.width, r.precision), r.expected);
}

// Zeros are filled in first, then the sign is set, then spaces: -42 with precision 5 is "-00042",
// six characters, and width 8 adds two spaces. The smallest int64 is tested because its magnitude
// does not fit in the signed type, so simply negating it would overflow.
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
  // Document numbers are filled to ten digits, with the sign outside the count and longer numbers
  // kept whole.
  EXPECT_EQ(fmtDocNo(0), "0000000000");
  EXPECT_EQ(fmtDocNo(-5), "-0000000005");
  EXPECT_EQ(fmtDocNo(12345678901), "12345678901");
  EXPECT_EQ(plainDecimal(0), "0");
  EXPECT_EQ(plainDecimal(-17), "-17");
  EXPECT_EQ(plainDecimal(kMin), "-9223372036854775808");
}

// ------------------------------------------------------------------- truncate

struct TruncRow {
  const char* name;
  Extended value;
  std::int64_t expected;
};

class TruncToInt64Test : public testing::TestWithParam<TruncRow> {};

TEST_P(TruncToInt64Test, TruncatesTowardZeroAndSaturates) {
  EXPECT_EQ(truncToInt64(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TruncToInt64Test,
    testing::Values(TruncRow{"PositiveFraction", 1.999L, 1},
                    TruncRow{"NegativeFraction", -1.5L, -1},
                    TruncRow{"IgtfBaseOfOne", 1 / 0.03L, 33},
                    TruncRow{"LargestBelowTwoTo63", 9223372036854775807.0L, kMax},
                    TruncRow{"TwoTo63Saturates", 9223372036854775808.0L, kMax},
                    TruncRow{"HugeSaturates", 1e30L, kMax},
                    TruncRow{"MinusTwoTo63IsExact", -9223372036854775808.0L, kMin},
                    TruncRow{"HugeNegativeSaturates", -1e30L, kMin},
                    TruncRow{"NaNIsZero", std::numeric_limits<Extended>::quiet_NaN(), 0}),
    rowName<TruncRow>);

// ------------------------------------------------------------------ date/time

struct DateTimeRow {
  const char* name;
  const char* pattern;
  LocalTime time;
  // Decimal, date and time separator, in that order; the last two replace '/' and ':' in the
  // pattern.
  Separators seps;
  const char* expected;
};

// No two fields print the same digits, so a formatter that swapped two of them would be caught.
constexpr LocalTime kIdes{2024, 3, 15, 14, 32, 7};

class FormatDateTimeTest : public testing::TestWithParam<DateTimeRow> {};

TEST_P(FormatDateTimeTest, Formats) {
  const DateTimeRow& r = GetParam();
  EXPECT_EQ(formatDateTime(r.pattern, r.time, r.seps), r.expected);
}

// "mm" depends on its context. When the nearest letter before it belongs to the hour it means
// minutes, so "hh:mm" gives 14:32; in "hh dd mm" the day comes between and it is the month, 03.
// "nn" gives minutes in these rows. Letters with no meaning, such as "ii", and single letters are
// copied as they stand, as is a '-' in the pattern.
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
