#pragma once

#include <string>

#include "platform/port_setup.h"
#include "session/session_event.h"

namespace krv {

// What the set-up of the virtual port pair says on Windows, where it
// starts the driver's programs and waits for them: for the window, in
// Spanish as the window speaks, and for a console user, who has no
// buttons, in the console's language.

enum class SetupAudience { window, consoleEnglish, consoleSpanish };

// The program to start is not there (`path`): "No existe: " and the path,
// then where the driver comes from and what to do with it.
std::string setupMissingText(SetupStep step, const std::string& path, SetupAudience audience);

// `program` was started; its end is awaited.
std::string setupStartedText(SetupStep step, const std::string& program, SetupAudience audience);

// How `program` ended: done, failed with its exit status, or not started
// with the system's reason. Nothing for an abandoned wait.
std::string setupEndedText(SetupStep step, const std::string& program, const SetupOutcome& end,
                           SetupAudience audience);

}  // namespace krv
