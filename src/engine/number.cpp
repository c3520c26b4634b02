/*
 * Converts text to integers through one shared parser, which picks hexadecimal or decimal from the
 * first characters and reports failure as an empty optional. The 32-bit and 64-bit entry points
 * differ in the range they pass, and isBadNumber() adds a length test.
 */
#include "engine/number.h"

#include "link/protocol.h"

namespace krv {
namespace {

// Shared by both widths: `bits` is 32 or 64. Works on the magnitude in
// unsigned 64-bit arithmetic with explicit overflow checks.
std::optional<std::int64_t> parse(std::string_view s, int bits) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;

  const std::uint64_t unsignedMax = bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFull;
  std::size_t prefix = 0;
  if (s.front() == '$' || s.front() == 'x' || s.front() == 'X') {
    prefix = 1;
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    prefix = 2;
  }
  if (prefix != 0) {
    s.remove_prefix(prefix);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : s) {
      const int d = hexValue(c);
      // The bound keeps the four-bit shift from losing high bits. Leading zeros are free: nine hex
      // digits starting with 0 still fit 32 bits.
      if (d < 0 || v > (unsignedMax >> 4)) return std::nullopt;
      v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    // Bit 31 becomes the sign, so "$FFFFFFFF" gives -1 here but 4294967295 in the 64-bit form.
    if (bits == 32) return static_cast<std::int64_t>(static_cast<std::int32_t>(v));
    return static_cast<std::int64_t>(v);
  }

  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const std::uint64_t limit =
      (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);  // 2^(b-1) or 2^(b-1)-1
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so v never passes the limit. For 32 bits, 214748364 followed by 7
    // passes, since (2147483647 - 7) / 10 is 214748364; followed by 8 it fails.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Negating while unsigned lets the lowest value through, whose magnitude has no positive signed
  // counterpart.
  return negative ? static_cast<std::int64_t>(~v + 1) : static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
  const auto v = parse(text, 32);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::int64_t> parseInteger64(std::string_view text) {
  return parse(text, 64);
}

std::string notAnIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value.";
}

bool isBadNumber(std::string_view text, std::uint8_t width) {
  return text.size() > width || !parseInteger(text).has_value();
}

}  // namespace krv
