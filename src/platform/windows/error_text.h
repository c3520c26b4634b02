#pragma once

#include <string>

namespace krv {

// The system's own text for a Windows error code (GetLastError), without
// its trailing line end or full stop, for messages that go on with a path.
std::string windowsErrorText(unsigned long err);

}  // namespace krv
