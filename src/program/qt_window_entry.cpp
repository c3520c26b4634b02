#include <QApplication>
#include <iostream>

#include "app/notifier.h"
#include "app/window_front.h"
#include "platform/display_check.h"
#include "program/window_entry.h"

namespace krv {

bool hasWindow() {
  return true;
}

int runWindowFront(int& argc, char** argv, const SessionOptions& options) {
  // Qt aborts without a display; say why in one line instead.
  if (const std::string why = displayProblem(); !why.empty()) {
    std::cerr << "krvsim: " << why << '\n';
    return kUsageExit;
  }
  QApplication app(argc, argv);
  useSpanishDialogs(app);
  Notifier notifier;
  return runWindow(app, options, notifier);
}

}  // namespace krv
