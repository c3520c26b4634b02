#pragma once

#include <QCoreApplication>
#include <istream>
#include <ostream>

#include "cli/options.h"

namespace krv {

struct ConsoleStreams {
  std::istream& in;
  // End of input ends the program only when a person typed it; a closed or
  // redirected input (a service manager) leaves it running until a signal.
  bool inputIsTerminal;
  std::ostream& out;
  std::ostream& err;
};

// Runs the simulator without a window until `quit`, the end of a terminal's
// input, SIGINT, SIGTERM or SIGHUP. Start-up is the window's: status word, port
// (a message when it cannot be opened), memory file. Returns the exit code.
int runHeadless(QCoreApplication& app, const Options& options, ConsoleStreams io);

}  // namespace krv
