/*
 * Reads the decimal, date and time separators from the user's locale into seps_, converted to
 * Windows-1252 when the locale uses UTF-8.
 */
#include "platform/regional_settings.h"

#include <langinfo.h>
#include <locale.h>

#include "link/windows1252.h"

namespace krv {

SystemRegionalSettings::SystemRegionalSettings() {
  const locale_t user = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return;  // unknown locale: the plain ones
  const std::string_view codeset = ::nl_langinfo_l(CODESET, user);
  auto text = [&](std::string_view s) {
    return codeset == "UTF-8" ? utf8ToWindows1252(s) : std::string(s);
  };
  // The texts are copied into seps_ before freelocale, since the strings nl_langinfo_l returns
  // belong to `user`.
  seps_.decimal = text(::nl_langinfo_l(RADIXCHAR, user));
  seps_.date = text(firstFormatSeparator(::nl_langinfo_l(D_FMT, user)));
  seps_.time = text(firstFormatSeparator(::nl_langinfo_l(T_FMT, user)));
  ::freelocale(user);
}

}  // namespace krv
