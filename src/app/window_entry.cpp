/*
 * Creates the QApplication, which must exist before any widget, and hands over to runWindow().
 */
#include "headless/window_entry.h"

#include <QApplication>

#include "app/window_front.h"

namespace krv {

bool hasWindow() {
  return true;
}

int runWindowFront(int& argc, char** argv, const Options& options) {
  QApplication app(argc, argv);
  return runWindow(app, options);
}

}  // namespace krv
