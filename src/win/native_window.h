#pragma once

#include "session/options.h"

namespace krv {

// Runs the simulator in the native window until it is closed, or ended by
// Ctrl+C or a closed console; returns the exit code. The session does
// everything the options ask for, the same as headless; the window shows it.
int runNativeWindow(const SessionOptions& options);

}  // namespace krv
