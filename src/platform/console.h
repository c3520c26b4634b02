#pragma once

#include <string>
#include <vector>

namespace krv {

// How a console program is told to end or to save, per system: signal
// numbers for asio::signal_set.
struct ConsoleSignals {
  std::vector<int> end;   // end cleanly (Ctrl+C, a service manager, a closed terminal)
  std::vector<int> save;  // save the fiscal memory and go on
};
ConsoleSignals consoleSignals();

// From now on, a request from outside to end the program arrives as the
// first of consoleSignals().end would, so the caller must be watching them.
// On Windows that is a WM_CLOSE to a hidden message-only window of the
// class kEndRequestClass: an installer replacing the program's files finds
// each running copy so, and ends it as closing its console would (the
// port closed, --save-on-exit honoured). Elsewhere the system's own
// signals already do it, and this does nothing.
inline constexpr const wchar_t* kEndRequestClass = L"KrvSimEnd";
void listenForEndRequests();

// Prepares the process for running behind a console, once, at the start:
// a reader of the journal that goes away must not end the printer, which
// keeps answering on its port all the same; messages reach the console
// that started the program, as UTF-8, and its closing ends the program as
// a signal does.
void prepareConsole();

// Standard input as bytes, for a tool that reads a capture from it: on
// Windows it is read in text mode otherwise, which turns CR LF into LF and
// ends at the first Ctrl+Z byte.
void binaryStandardInput();

// The command line's arguments after the program's name, in UTF-8. On
// Windows they are taken from the system's UTF-16 command line, not from
// argv, whose ANSI code page may not hold a folder's name.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace krv
