#pragma once

#include <string>

namespace krv {

// The name of the language the user reads, as the system gives it (per
// system: posix/, windows/): on POSIX the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set and not empty ("es_VE.UTF-8"; of
// LANGUAGE's list, its first); on Windows the user's interface language
// ("es-VE"). Empty when none is set.
std::string userLanguageName();

}  // namespace krv
