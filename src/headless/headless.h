#pragma once

#include <istream>
#include <ostream>

#include "session/options.h"
#include "text/catalog.h"

namespace krv {

struct ConsoleStreams {
  std::istream& in;   // command lines; its end leaves the program running
  std::ostream& out;  // the journal, UTF-8, one line per journal line
  std::ostream& err;  // messages
};

// Runs a printer session without a window until `quit` or an ending
// signal; a saving signal saves and goes on. Messages are in `language`.
// Returns the exit status.
int runHeadless(const SessionOptions& options, ConsoleStreams io, Language language);

}  // namespace krv
