#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "journal/clock.h"
#include "journal/regional.h"

namespace krv {

// Amounts that involve a quantity, a rate or a division are carried in x87
// extended precision. Hosts reconcile our totals against the real printer's
// to the céntimo, so a platform whose long double is narrower must not build.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "long double must be the 80-bit extended type (64-bit mantissa)");

// Extended to signed 64 bits, toward zero. Values beyond the 64-bit range
// saturate to its ends and NaN gives 0, so no input is undefined behaviour.
std::int64_t truncToInt64(Extended value);

// Fixed point as the printer prints it: value reduced to 18 significant
// digits, then rounded at the `decimals`-th place with halves away from zero
// (not printf's round-half-even on the binary value); minus sign, integer
// part, `decimalSep`, exactly `decimals` digits; no grouping; left-padded
// with spaces to `width`, never cut.
std::string formatFixed(Extended value, int width, int decimals, std::string_view decimalSep);

// céntimos shown in bolívars: "%17.2f" of amount / 100.
std::string formatAmount(std::int64_t centimos, std::string_view decimalSep);

// "%W.Nd" on a signed 64-bit value: digits of the magnitude (at least one),
// zero-filled to `precision` digits, sign in front and not counted in the
// precision, then left-padded with spaces to `width`. Never cut.
std::string formatInteger(std::int64_t value, int width = 0, int precision = 0);

// "%.10d": document, report and payment numbers.
std::string fmtDocNo(std::int64_t value);

// "%d": the plain decimal used in replies to the host.
std::string plainDecimal(std::int64_t value);

// Date/time patterns: dd, mm (minute when the nearest preceding letter is
// an h), yy, hh, nn, ss; '/' and ':' become the regional date and time
// separators; everything else (the 'ii' of some reply fields included) is
// copied as it stands.
std::string formatDateTime(std::string_view pattern, const LocalTime& t, const Separators& seps);

// "YYYYMMDD-HHMMSS": a moment in a file name, sorting in time order.
std::string fileStamp(const LocalTime& t);

}  // namespace krv
