#pragma once

#include <string>

namespace krv {

// Why the window could not be shown, said before Qt is asked (which would
// abort): an X display that is not set or does not answer. Empty when the
// display answers, or when Qt is to use a platform other than X.
std::string displayProblem();

}  // namespace krv
