#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

namespace krv {

ConsoleSignals consoleSignals() {
  return {{SIGINT, SIGTERM, SIGHUP}, {SIGUSR1}};
}

void prepareConsole() {
  ::signal(SIGPIPE, SIG_IGN);
}

bool standardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace krv
