#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "journal/clock.h"
#include "journal/money.h"
#include "journal/regional.h"

namespace krv {

// Fixed point as the printer prints it: value reduced to 18 significant
// digits, then rounded at the `decimals`-th place with halves away from zero
// (not printf's round-half-even on the binary value); minus sign, integer
// part, `decimalSep`, exactly `decimals` digits; no grouping; left-padded
// with spaces to `width`, never cut.
std::string formatFixed(Extended value, int width, int decimals, std::string_view decimalSep);

// céntimos shown in bolívars as "%17.2f" shows amount / 100, but exactly:
// the last two digits of every amount are its decimals, all 19 of the
// widest.
std::string formatAmount(std::int64_t centimos, std::string_view decimalSep);

// An item's quantity line, "%06.3f%17.2f%17.2f": the quantity in units,
// the price and the unrounded line amount in bolívars, each quotient
// rounded only by the format. A value that fills or outgrows its 17
// columns is set off by one blank, so the numbers never run together.
std::string formatQuantityLine(std::int64_t quantity, std::int64_t price, Extended lineAmount,
                               std::string_view decimalSep);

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

// "YYYY-MM-DD HH:MM:SS": a moment as the command line, the control channel
// and traces write it (parseLocalTime() reads it back).
std::string formatLocalTime(const LocalTime& t);

// "YYYYMMDD-HHMMSS": a moment in a file name, sorting in time order.
std::string fileStamp(const LocalTime& t);

}  // namespace krv
