#pragma once

#include "session/options.h"

namespace krv {

// The window front end, when this build has one (CMake picks the file):
// false and no window in a build without Qt.
bool hasWindow();
int runWindowFront(int& argc, char** argv, const SessionOptions& options);

}  // namespace krv
