#include "program/window_entry.h"
#include "win/native_window.h"

namespace krv {

bool hasWindow() {
  return true;
}

int runWindowFront(int& /*argc*/, char** /*argv*/, const SessionOptions& options) {
  return runNativeWindow(options);
}

}  // namespace krv
