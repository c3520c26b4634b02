/*
 * Reads the user's decimal, date and time separators from Windows once, at construction. One that
 * cannot be read or is empty leaves the value already in seps_.
 */
#include "platform/regional_settings.h"

#include <windows.h>

#include <string>

#include "link/windows1252.h"

namespace krv {

namespace {

// One of the user's locale strings as Windows-1252, the journal's code page.
std::string userLocaleText(LCTYPE what) {
  wchar_t buf[16] = {};
  if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buf, 16) <= 0) return {};
  char utf8[64] = {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, buf, -1, utf8, sizeof utf8, nullptr, nullptr);
  // `n` counts the closing null: "," gives 2, hence one byte of text.
  return n > 1 ? utf8ToWindows1252(std::string(utf8, static_cast<std::size_t>(n - 1))) : "";
}

}  // namespace

SystemRegionalSettings::SystemRegionalSettings() {
  if (std::string s = userLocaleText(LOCALE_SDECIMAL); !s.empty()) seps_.decimal = s;
  if (std::string s = userLocaleText(LOCALE_SDATE); !s.empty()) seps_.date = s;
  if (std::string s = userLocaleText(LOCALE_STIME); !s.empty()) seps_.time = s;
}

}  // namespace krv
