#pragma once

#include <istream>
#include <ostream>

#include "session/options.h"

namespace krv {

struct ConsoleStreams {
  std::istream& in;
  // End of input ends the program only when a person typed it; a closed or
  // redirected input (a service manager) leaves it running until a signal.
  bool inputIsTerminal;
  std::ostream& out;  // the journal, UTF-8, one line per journal line
  std::ostream& err;  // messages
};

// Runs a printer session without a window until `quit`, the end of a
// terminal's input or an ending signal; a saving signal saves and goes on.
// Returns the exit status.
int runHeadless(const Options& options, ConsoleStreams io);

}  // namespace krv
