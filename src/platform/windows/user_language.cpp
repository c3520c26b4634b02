/*
 * Turns the identifier of the user's interface language into a locale name in UTF-8, or an empty
 * string when that fails.
 */
#include "platform/user_language.h"

#include <windows.h>

#include "platform/windows/utf16.h"

namespace krv {

std::string userLanguageName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, 0) == 0) {
    return {};
  }
  return narrow(name);
}

}  // namespace krv
