/*
 * Converts between Windows-1252 and UTF-8 with one small table for 0x80..0x9F and plain arithmetic
 * for the rest. Towards UTF-8, each byte is mapped to a character and appended in encoded form;
 * the way back decodes one sequence at a time and searches the same table. The strict decoder also
 * decides whether a message is converted at all.
 */
#include "link/windows1252.h"

#include <array>
#include <cstdint>

namespace krv {

namespace {

// 0x80..0x9F, the only bytes whose code points differ from Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Does not check `c`, so surrogates would be encoded as they are. U+20AC takes the three-byte
// branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `i`; false for anything malformed
// (overlong forms, surrogates, beyond U+10FFFF, a cut sequence).
bool nextUtf8(std::string_view s, std::size_t& i, char32_t& c) {
  // Needs `i` inside the text. On failure `i` stays where it was, so a caller that goes on must
  // step past the byte itself.
  const auto b0 = static_cast<unsigned char>(s[i]);
  int more = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    c = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    more = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    more = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    more = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + static_cast<std::size_t>(more) >= s.size()) return false;
  for (int k = 1; k <= more; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must
  // reach.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += static_cast<std::size_t>(more) + 1;
  return true;
}

bool isUtf8(std::string_view s) {
  char32_t c = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (!nextUtf8(s, i, c)) return false;
  }
  return true;
}

template <typename Map>
std::string toUtf8(std::string_view bytes, Map map) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char b : bytes) appendUtf8(out, map(static_cast<unsigned char>(b)));
  return out;
}

}  // namespace

char16_t windows1252Char(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
}

char16_t windows1252Shown(unsigned char b) {
  if (b < 0x20) return static_cast<char16_t>(0x2400 + b);
  if (b == 0x7F) return 0x2421;
  if (b == 0xAD) return 0x2010;
  const char16_t c = windows1252Char(b);
  // Only bytes the table maps to themselves are still in this range: 0x81 becomes U+FFFD, while
  // 0x80 is already U+20AC.
  return (c >= 0x80 && c < 0xA0) ? char16_t{0xFFFD} : c;
}

std::string journalLineToUtf8(std::string_view bytes) {
  // Plain ASCII text (most of a journal) needs no work.
  bool plain = true;
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    plain = plain && u >= 0x20 && u < 0x7F;
  }
  if (plain) return std::string(bytes);
  return toUtf8(bytes, windows1252Shown);
}

// The choice covers the whole text: a lone E9 makes all of it Windows-1252, while C3 A9 passes as
// UTF-8.
std::string messageToUtf8(std::string_view text) {
  if (isUtf8(text)) return std::string(text);
  return toUtf8(text, windows1252Char);
}

std::string utf8ToWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!nextUtf8(text, i, c)) {
      // One '?' for each byte that starts no valid sequence, so a cut E2 82 gives two.
      out += '?';
      ++i;
      continue;
    }
    char byte = '?';
    // U+0080..U+009F go to the table instead: U+0081 is found there, U+0080 is not and stays '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      for (std::size_t k = 0; k < kHigh.size(); ++k) {
        if (kHigh[k] == c) {
          byte = static_cast<char>(0x80 + k);
          break;
        }
      }
    }
    out += byte;
  }
  return out;
}

}  // namespace krv
