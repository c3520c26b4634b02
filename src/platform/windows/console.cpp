#include "platform/console.h"

#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

namespace krv {

namespace {

// Closing the console window, logging off or shutting down gives the
// program a few seconds; it ends as on SIGTERM (asio's signal_set sees the
// raised signal).
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      std::raise(SIGTERM);
      ::Sleep(2000);  // returning would end the process at once
      return TRUE;
    default:
      return FALSE;  // Ctrl+C and Ctrl+Break arrive as SIGINT and SIGBREAK
  }
}

}  // namespace

ConsoleSignals consoleSignals() {
  return {{SIGINT, SIGTERM, SIGBREAK}, {}};
}

void prepareConsole() {
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool standardInputIsTerminal() {
  return ::_isatty(::_fileno(stdin)) != 0;
}

}  // namespace krv
