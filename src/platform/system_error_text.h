#pragma once

#include <string>
#include <system_error>

namespace krv {

// The system's own text for an error code, as it says it (per system:
// posix/, windows/): what a reason falls back to when the catalog has no
// words of its own for it.
std::string systemErrorText(const std::error_code& code);

}  // namespace krv
