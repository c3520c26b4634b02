/*
 * Takes the user's language from the first environment variable that is set and not empty.
 */
#include "platform/user_language.h"

#include <cstdlib>
#include <string_view>

namespace krv {

std::string userLanguageName() {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view name(value);
    // LANGUAGE may hold a list: "es_AR:es" gives "es_AR".
    return std::string(name.substr(0, name.find(':')));
  }
  return {};
}

}  // namespace krv
