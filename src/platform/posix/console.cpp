#include "platform/console.h"

#include <signal.h>

namespace krv {

ConsoleSignals consoleSignals() {
  return {{SIGINT, SIGTERM, SIGHUP}, {SIGUSR1}};
}

void listenForEndRequests() {}

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE instead.
void prepareConsole() {
  ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

void binaryStandardInput() {}

}  // namespace krv
