#include <cctype>

#include "platform/regional_settings.h"

namespace krv {

namespace {

// What the composite codes stand for, as far as their first separator goes.
std::string_view expansion(char code) {
  switch (code) {
    case 'D':
      return "%m/%d/%y";
    case 'F':
      return "%Y-%m-%d";
    case 'T':
      return "%H:%M:%S";
    case 'R':
      return "%H:%M";
    case 'r':
      return "%I:%M:%S %p";
    default:
      return {};
  }
}

}  // namespace

std::string firstFormatSeparator(std::string_view format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%') {
      // Skip the flags and modifiers glibc allows between % and the code.
      std::size_t k = i + 1;
      while (k < format.size() &&
             (format[k] == 'E' || format[k] == 'O' || format[k] == '-' || format[k] == '_' ||
              format[k] == '0' || format[k] == '^' || format[k] == '#')) {
        ++k;
      }
      if (k >= format.size()) return {};
      const std::string_view inner = expansion(format[k]);
      if (!inner.empty()) return firstFormatSeparator(inner);
      if (format[k] == '%') return "%";
      i = k;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      // One character, which may take several bytes in the locale's UTF-8.
      std::size_t len = 1;
      while (i + len < format.size() &&
             (static_cast<unsigned char>(format[i + len]) & 0xC0) == 0x80) {
        ++len;
      }
      return std::string(format.substr(i, len));
    }
  }
  return {};
}

}  // namespace krv
