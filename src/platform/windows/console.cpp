#include "platform/console.h"

#include <fcntl.h>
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
      // Returning would end the process at once, mid-save perhaps. It ends
      // when main() returns, or when the system's grace period runs out.
      ::Sleep(INFINITE);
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
  // Lines end in "\n" as on Linux, not in the C library's "\r\n": a host's
  // tools read the same journal bytes from both systems.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  // The journal and the messages are UTF-8; a console window shows them so.
  ::SetConsoleOutputCP(CP_UTF8);
}

bool standardInputIsTerminal() {
  // Only a console has a console mode. _isatty() is true for any character
  // device, the NUL device too: a launcher that gives the program no input
  // (a test suite's, a service's) would see it end at once.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace krv
