/*
 * Starts the simulator from the command line, either as a window or headless. Bad options, a
 * missing folder or an unusable display end it with the usage exit code before any Qt application
 * object exists; help and version print and return 0.
 */
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/display_check.h"
#include "app/window_front.h"
#include "cli/headless.h"
#include "cli/options.h"

namespace {

int usageError(const std::string& message) {
  std::cerr << "krvsim: " << message << "\nTry 'krvsim --help' for the options.\n";
  return krv::kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
  // Copied before Qt is given argc and argv, since its application object may remove arguments it
  // knows.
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
  // The error_code form does not throw, so a path that cannot be examined counts as not a folder.
  if (!std::filesystem::is_directory(options.dir, ec)) {
    return usageError("--dir " + options.dir.string() + " is not a folder");
  }
  options.dir = std::filesystem::absolute(options.dir, ec);

  if (!options.headless) {
    if (const std::string why = krv::displayProblem(); !why.empty()) {
      std::cerr << "krvsim: " << why << '\n';
      return krv::kUsageExit;
    }
    QApplication app(argc, argv);
    return krv::runWindow(app, options);
  }
  // Headless there is nothing for GLib's main loop to integrate with, and
  // Qt's own dispatcher answers a frame a few microseconds sooner.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QCoreApplication app(argc, argv);
  return krv::runHeadless(app, options,
                          {std::cin, ::isatty(STDIN_FILENO) == 1, std::cout, std::cerr});
}
