#pragma once

#include <vector>

namespace krv {

// How a console program is told to end or to save, per system: signal
// numbers for asio::signal_set.
struct ConsoleSignals {
  std::vector<int> end;   // end cleanly (Ctrl+C, a service manager, a closed terminal)
  std::vector<int> save;  // save the fiscal memory and go on
};
ConsoleSignals consoleSignals();

// Prepares the process for running behind a console: a reader of the
// journal that goes away must not end the printer, which keeps answering
// on its port all the same.
void prepareConsole();

// True when standard input is a terminal a person types into: its end
// (Ctrl-D) ends the program; a closed pipe (a service manager) does not.
bool standardInputIsTerminal();

}  // namespace krv
