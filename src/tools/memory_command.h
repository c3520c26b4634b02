#pragma once

#include <ostream>

#include "session/options.h"

namespace krv {

// `krvsim memory show DIR` and `krvsim memory set DIR NAME=VALUE...`: the
// fiscal memory file read and written offline, through the loader and the
// atomic save the printer uses; `show` writes and removes nothing. Returns
// the exit status: 0 done, 1 not (the reason said on `err`), 2 for a
// memoria.pf that is no file.
int runMemoryCommand(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace krv
