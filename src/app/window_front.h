#pragma once

#include <QApplication>

#include "session/options.h"

namespace krv {

// Runs the simulator as a window until it is closed or ended by SIGINT,
// SIGTERM or SIGHUP; returns the exit code. Honours every option the
// headless front end does: the folder and port, a pair it creates and ends,
// the speed, the traffic log, the journal file, faults, pacing, and saving
// on the way out.
int runWindow(QApplication& app, const Options& options);

// Qt's own texts in the window (the buttons of its boxes and dialogs) in
// Spanish, like the window, whatever the user's language. False when the
// translation is not installed; they stay English then.
bool useSpanishDialogs(QApplication& app);

}  // namespace krv
