#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "session/session_event.h"
#include "text/language.h"

namespace krv {

// Every sentence the program says to a person, by what happened, in
// Spanish and in English. The windows (and the web page) always speak
// Spanish; a console speaks the language of its environment, or the one
// --lang names. The texts a printer's users know from its instructions
// stay exactly as they are in both.

// Spanish for a locale name that starts with "es" ("es_VE.UTF-8", "es-ES",
// "es"), English for any other, and for none.
Language languageOfLocale(std::string_view name);
// The console's language: the environment's (platform/user_language.h).
Language consoleLanguage();
// --lang: "es" or "en"; nullopt for anything else.
std::optional<Language> languageNamed(std::string_view code);

// The window's own text for a port that cannot be opened; hosts' users
// know it from the printer's set-up instructions.
inline constexpr std::string_view kNoPortWindow =
    "Puerto no definido: Ejecute Instalar Puerto y luego crear puerto";

// "host port: PATH" and "control: ADDRESS": how the console names the
// host's end of a pair and the control channel's address, in every
// language, for scripts that start the program and read where to connect.
std::string hostPortLine(std::string_view path);
std::string controlLine(std::string_view address);

// What the session said, as a console shows it.
std::string consoleText(Language language, const SessionEvent& event);

// What the session said, as a window shows it (always Spanish): the whole
// text for its box and its console, and the one line of the status row.
struct WindowText {
  std::string text;
  std::string row;
};
WindowText windowText(const SessionEvent& event);
// The whole of it: what a window's session gives its control channel.
std::string windowWordsFor(const SessionEvent& event);

// Why something failed, as the end of a sentence ("No space left on
// device"; "en uso por el proceso 32").
std::string reasonText(Language language, const Failure& failure);

// The folder lock's refusal of `folder`, as the start-up says it.
std::string folderRefusalText(Language language, std::string_view folder, const Failure& failure);

}  // namespace krv
