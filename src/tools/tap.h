#pragma once

#include <ostream>

#include "session/options.h"

namespace krv {

// krvsim tap: sits on the line between a host and a real printer. Every
// byte passes both ways at once and unchanged, and goes into the trace
// with its time; a simulator on a copy of the fiscal memory answers each
// request too, sending nothing, and each real reply is held against its
// answer (see TapComparison). Differences in shape are said on `err` as
// they come (and as control events); the summary goes to `out` at the end:
// an ending signal, or a port lost. Returns the exit status: 0, or 1 when
// a port or a file could not be opened.
int runTap(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace krv
