#pragma once

#include <string_view>

namespace krv {

// The HTTP status that fits a control channel answer: 200 when it is ok,
// else by its code.
unsigned httpStatus(std::string_view answer);
// The same for a failure code of the channel.
unsigned httpStatusOfCode(std::string_view code);

}  // namespace krv
