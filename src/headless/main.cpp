#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "headless/headless.h"
#include "headless/window_entry.h"
#include "platform/console.h"
#include "session/options.h"

namespace {

// Returns the status as well as printing, so a caller can stop with a single return statement.
int usageError(const std::string& message) {
  std::cerr << "krvsim: " << message << "\nTry 'krvsim --help' for the options.\n";
  return krv::kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the C++ streams are used; unsynchronised they write a line faster.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const krv::ParsedOptions parsed = krv::parseOptions(args);
  if (!parsed.error.empty()) return usageError(parsed.error);
  krv::Options options = parsed.options;
  if (options.help) {
    std::cout << krv::usageText();
    return 0;
  }
  if (options.version) {
    std::cout << krv::versionText();
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dir, ec)) {
    return usageError("--dir " + options.dir.string() + " is not a folder");
  }
  options.dir = std::filesystem::absolute(options.dir, ec);

  if (!options.headless && krv::hasWindow()) return krv::runWindowFront(argc, argv, options);
  return krv::runHeadless(options,
                          {std::cin, krv::standardInputIsTerminal(), std::cout, std::cerr});
}
