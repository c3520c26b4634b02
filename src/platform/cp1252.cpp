#include "platform/cp1252.h"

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

char16_t plain(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
}

char16_t shown(unsigned char b) {
  if (b < 0x20) return static_cast<char16_t>(0x2400 + b);
  if (b == 0x7F) return 0x2421;
  if (b == 0xAD) return 0x2010;
  const char16_t c = plain(b);
  return (c >= 0x80 && c < 0xA0) ? char16_t{0xFFFD} : c;
}

template <typename Map>
QString convert(std::string_view bytes, Map map) {
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* dst = out.data();
  for (const char c : bytes) *dst++ = QChar(map(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

QString fromCp1252(std::string_view bytes) {
  return convert(bytes, plain);
}

QString cp1252ForDisplay(std::string_view bytes) {
  return convert(bytes, shown);
}

std::string toCp1252(QStringView text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar qc : text) {
    const char16_t c = qc.unicode();
    char byte = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) {
          byte = static_cast<char>(0x80 + i);
          break;
        }
      }
    }
    out.push_back(byte);
  }
  return out;
}

}  // namespace krv
