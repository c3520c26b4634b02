#include "platform/console.h"

#include <signal.h>

#include <cstdlib>
#include <string_view>

namespace krv {

ConsoleSignals consoleSignals() {
  return {{SIGINT, SIGTERM, SIGHUP}, {SIGUSR1}};
}

void listenForEndRequests() {}

void prepareConsole() {
  ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

ConsoleLanguage consoleLanguage() {
  // The first that is set decides, as for the C library's messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::string_view(value).starts_with("es") ? ConsoleLanguage::spanish
                                                     : ConsoleLanguage::english;
  }
  return ConsoleLanguage::english;
}

void binaryStandardInput() {}

}  // namespace krv
