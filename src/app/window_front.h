#pragma once

#include <QApplication>

#include "session/options.h"

namespace krv {

class Notifier;

// Runs the simulator as a window until it is closed or ended by SIGINT,
// SIGTERM or SIGHUP (SIGUSR1 saves); returns the exit code. The session
// does everything the options ask for, the same as headless; the window
// shows it.
int runWindow(QApplication& app, const SessionOptions& options, Notifier& notifier);

// Qt's own texts in the window (the buttons of its boxes and dialogs) in
// Spanish, like the window, whatever the user's language. False when the
// translation is not installed; they stay English then.
bool useSpanishDialogs(QApplication& app);

}  // namespace krv
