#include "program/window_entry.h"

namespace krv {

bool hasWindow() {
  return false;
}

int runWindowFront(int& /*argc*/, char** /*argv*/, const SessionOptions& /*options*/) {
  return 1;
}

}  // namespace krv
