#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace krv {

// `krvsim health ADDRESS`: asks the control channel at ADDRESS (as
// --control writes it) for its status, within `timeout`, sending `token`
// when it is not empty. Returns "" when the printer answered, with a short
// account of it in `summary`; otherwise why not. Never blocks longer than
// `timeout`, whatever the other end does.
std::string askHealth(std::string_view address, const std::string& token,
                      std::chrono::milliseconds timeout, std::string& summary);

}  // namespace krv
