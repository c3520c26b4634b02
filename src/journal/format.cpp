#include "journal/format.h"

#include <algorithm>

namespace krv {
namespace {

__extension__ typedef unsigned __int128 U128;

// Significant digits the printer keeps before it rounds at the decimals.
constexpr int kSignificant = 18;

// A finite non-negative value as decimal digits: 0.d[0]d[1]...d[count-1] x
// 10^pointPos, so pointPos is the count of integer digits (zero or negative
// for values below 0.1). Digits are 0-9, not characters; missing trailing
// digits are zeros.
struct Digits {
  char d[kSignificant + 2];
  int count = 0;
  int pointPos = 0;
};

// Keeps the first `keep` digits (keep < count) and, when `up`, adds one in
// the last kept place, carrying into a new leading digit if need be.
void truncateAndRound(Digits& x, int keep, bool up) {
  x.count = keep;
  if (!up) return;
  int i = keep - 1;
  while (i >= 0 && x.d[i] == 9) --i;
  if (i >= 0) {
    ++x.d[i];
    x.count = i + 1;
    return;
  }
  // All nines (or nothing kept): the value becomes the next power of ten.
  x.d[0] = 1;
  x.count = 1;
  ++x.pointPos;
}

// Exact decimal expansion of m / 2^k (m != 0, Extended's shift window
// -64 <= k <= 124), reduced to 18 significant digits with ties to even, as
// the FPU's round-to-nearest and the C library do. A tie needs the binary
// value to end exactly on a 5 at the 19th digit: amounts of fewer than 19
// digits and thousandths of a 32-bit quantity never do; 19-digit amounts
// ending in 25 or 75 céntimos can.
void expandBinaryFraction(std::uint64_t m, int k, Digits& x) {
  // Integer part below 2^128; the fraction has k bits (none when k <= 0).
  const int fracBits = std::max(k, 0);
  const U128 intPart = k <= 0 ? U128{m} << -k : (k >= 64 ? 0 : U128{m >> k});
  const U128 mask = fracBits == 0 ? 0 : (U128{1} << fracBits) - 1;
  U128 frac = U128{m} & mask;

  // Room for the 39 digits of a 128-bit integer part, or 18 digits, a
  // guard digit and the rest of the last chunk of fraction.
  char buf[48];
  int n = 0;
  int pointPos = 0;
  if (intPart != 0) {
    char rev[40];
    int r = 0;
    // 64-bit division where it suffices: the 128-bit one is a library call.
    if (intPart >> 64 == 0) {
      for (auto v = static_cast<std::uint64_t>(intPart); v != 0; v /= 10) {
        rev[r++] = static_cast<char>(v % 10);
      }
    } else {
      for (U128 v = intPart; v != 0; v /= 10) rev[r++] = static_cast<char>(v % 10);
    }
    pointPos = r;
    while (r > 0) buf[n++] = rev[--r];
  }
  while (n < kSignificant + 1 && frac != 0) {
    // Nine digits per step while frac * 10^9 fits in 128 bits; tiny values
    // (below 2^-34) go one digit at a time.
    const int step = fracBits <= 98 ? 9 : 1;
    frac *= step == 9 ? 1000000000u : 10u;
    auto chunk = static_cast<std::uint32_t>(frac >> fracBits);
    frac &= mask;
    char digits[9];
    for (int j = step - 1; j >= 0; --j) {
      digits[j] = static_cast<char>(chunk % 10);
      chunk /= 10;
    }
    for (int j = 0; j < step; ++j) {
      if (n == 0 && digits[j] == 0) {
        --pointPos;
      } else {
        buf[n++] = digits[j];
      }
    }
  }

  for (int i = 0; i < n && i < kSignificant; ++i) x.d[i] = buf[i];
  x.pointPos = pointPos;
  if (n <= kSignificant) {
    x.count = n;
    return;
  }
  const char guard = buf[kSignificant];
  bool sticky = frac != 0;
  for (int i = kSignificant + 1; i < n; ++i) sticky = sticky || buf[i] != 0;
  const bool up = guard > 5 || (guard == 5 && (sticky || (buf[kSignificant - 1] & 1) != 0));
  truncateAndRound(x, kSignificant, up);
}

// Value already reduced; rounds at the `decimals`-th place, halves away from
// zero. The digits are exact now, so a dropped digit of 5 or more is at
// least a half.
void roundAtDecimals(Digits& x, int decimals) {
  const int cut = x.pointPos + decimals;
  if (cut >= x.count) return;
  if (cut < 0) {
    x.count = 0;
    return;
  }
  truncateAndRound(x, cut, x.d[cut] >= 5);
}

void padLeft(std::string& out, std::size_t length, int width) {
  if (width > 0 && length < static_cast<std::size_t>(width)) {
    out.insert(0, static_cast<std::size_t>(width) - length, ' ');
  }
}

// Digits of `magnitude` written backwards from `end`; returns the start.
char* writeDigitsBackwards(char* end, std::uint64_t magnitude) {
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return end;
}

}  // namespace

std::string formatFixed(Extended value, int width, int decimals, std::string_view decimalSep) {
  if (decimals < 0) decimals = 0;
  // The sign follows the value, not the rounded digits: -0.004 shows as
  // "-0.00".
  const bool negative = value.negative();

  Digits x;
  if (!value.isZero()) {
    expandBinaryFraction(value.mantissa(), value.shift(), x);
    roundAtDecimals(x, decimals);
  }

  // Sized once and filled in place: one allocation at most.
  const int intDigits = x.count == 0 ? 0 : x.pointPos;
  // As with "%.0f", no decimals means no separator either.
  const std::string_view sep = decimals > 0 ? decimalSep : std::string_view{};
  const std::size_t length = (negative ? 1u : 0u) +
                             static_cast<std::size_t>(std::max(intDigits, 1)) + sep.size() +
                             static_cast<std::size_t>(decimals);
  std::string out;
  out.assign(std::max(length, static_cast<std::size_t>(std::max(width, 0))), ' ');
  char* p = out.data() + (out.size() - length);
  if (negative) *p++ = '-';
  if (intDigits <= 0) *p++ = '0';
  for (int i = 0; i < intDigits; ++i) *p++ = i < x.count ? static_cast<char>('0' + x.d[i]) : '0';
  p = std::copy(sep.begin(), sep.end(), p);
  for (int j = 0; j < decimals; ++j) {
    const int i = x.pointPos + j;
    *p++ = i >= 0 && i < x.count ? static_cast<char>('0' + x.d[i]) : '0';
  }
  return out;
}

std::string formatAmount(std::int64_t centimos, std::string_view decimalSep) {
  // From the integer's own digits at every size: the quotient by 100 would
  // keep only 18 significant digits, and 19-digit amounts would print a
  // céntimo that is not theirs. Unsigned, so INT64_MIN has a magnitude.
  const bool negative = centimos < 0;
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(centimos)
                                           : static_cast<std::uint64_t>(centimos);
  char buf[24];
  char* const end = buf + sizeof buf;
  char* const fracStart = end - 2;
  fracStart[0] = static_cast<char>('0' + magnitude / 10 % 10);
  fracStart[1] = static_cast<char>('0' + magnitude % 10);
  const char* const intStart = writeDigitsBackwards(fracStart, magnitude / 100);
  const std::size_t length =
      (negative ? 1 : 0) + static_cast<std::size_t>(fracStart - intStart) + decimalSep.size() + 2;

  std::string out;
  out.reserve(std::max<std::size_t>(length, 17));
  if (length < 17) out.append(17 - length, ' ');
  if (negative) out.push_back('-');
  out.append(intStart, static_cast<std::size_t>(fracStart - intStart));
  out.append(decimalSep);
  out.append(fracStart, 2);
  return out;
}

std::string formatQuantityLine(std::int64_t quantity, std::int64_t price, Extended lineAmount,
                               std::string_view decimalSep) {
  std::string line = formatFixed(Extended::fromInt(quantity) / kThousand, 6, 3, decimalSep);
  for (const Extended bolivars : {Extended::fromInt(price) / kHundred, lineAmount / kHundred}) {
    const std::string column = formatFixed(bolivars, 17, 2, decimalSep);
    if (column.front() != ' ') line.push_back(' ');
    line += column;
  }
  return line;
}

std::string formatInteger(std::int64_t value, int width, int precision) {
  // Magnitude in unsigned arithmetic so INT64_MIN has one.
  const bool negative = value < 0;
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                           : static_cast<std::uint64_t>(value);
  char buf[24];
  char* const end = buf + sizeof buf;
  const char* const start = writeDigitsBackwards(end, magnitude);
  const std::size_t digits = static_cast<std::size_t>(end - start);
  const std::size_t zeros = precision > 0 && digits < static_cast<std::size_t>(precision)
                                ? static_cast<std::size_t>(precision) - digits
                                : 0;

  std::string out;
  out.reserve(
      std::max<std::size_t>(digits + zeros + 1, static_cast<std::size_t>(std::max(width, 0))));
  if (negative) out.push_back('-');
  out.append(zeros, '0');
  out.append(start, digits);
  padLeft(out, out.size(), width);
  return out;
}

std::string fmtDocNo(std::int64_t value) {
  return formatInteger(value, 0, 10);
}

std::string plainDecimal(std::int64_t value) {
  return formatInteger(value);
}

std::string formatDateTime(std::string_view pattern, const LocalTime& t, const Separators& seps) {
  std::string out;
  out.reserve(pattern.size() + 8);
  auto twoDigits = [&out](int v) {
    if (v >= 0 && v <= 99) {
      out.push_back(static_cast<char>('0' + v / 10));
      out.push_back(static_cast<char>('0' + v % 10));
    } else {
      out += formatInteger(v, 0, 2);
    }
  };

  char lastLetter = '\0';
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool pair = i + 1 < pattern.size() && pattern[i + 1] == c;
    bool isField = pair;
    int value = 0;
    switch (pair ? c : '\0') {
      case 'd':
        value = t.day;
        break;
      case 'm':
        // After an hour, "mm" is the minute.
        value = lastLetter == 'h' ? t.minute : t.month;
        break;
      case 'y':
        value = (t.year % 100 + 100) % 100;
        break;
      case 'h':
        value = t.hour;
        break;
      case 'n':
        value = t.minute;
        break;
      case 's':
        value = t.second;
        break;
      default:
        isField = false;
        break;
    }
    if (isField) {
      twoDigits(value);
      ++i;
    } else if (c == '/') {
      out += seps.date;
    } else if (c == ':') {
      out += seps.time;
    } else {
      out.push_back(c);
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) lastLetter = c;
  }
  return out;
}

std::string formatLocalTime(const LocalTime& t) {
  return formatInteger(t.year, 0, 4) + formatDateTime("-mm-dd hh:nn:ss", t, Separators{});
}

std::string fileStamp(const LocalTime& t) {
  return formatInteger(t.year, 0, 4) + formatDateTime("mmdd-hhnnss", t, Separators{});
}

}  // namespace krv
