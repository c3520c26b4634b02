#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "headless/headless.h"
#include "platform/console.h"
#include "platform/path_text.h"
#include "platform/port_setup.h"
#include "platform/program_folder.h"
#include "program/options.h"
#include "program/window_entry.h"
#include "text/catalog.h"
#include "tools/explain.h"
#include "tools/health.h"
#include "tools/memory_command.h"
#include "tools/replay.h"
#include "tools/tap.h"

namespace {

int usageError(const std::string& message) {
  std::cerr << "krvsim: " << message << "\nTry 'krvsim --help' for the options.\n";
  return krv::kUsageExit;
}

// Long enough for a printer busy with a frame, short enough for a probe.
constexpr std::chrono::seconds kHealthTimeout{5};

int health(const krv::Options& options) {
  std::string summary;
  const std::string why =
      krv::askHealth(options.healthAddress, options.controlToken, kHealthTimeout, summary);
  if (!why.empty()) {
    std::cerr << "krvsim: health " << options.healthAddress << ": " << why << "\n";
    return 1;
  }
  std::cout << "ok: " << summary << "\n";
  return 0;
}

// A --trace or --journal that can never be written is a mistake on the
// command line, not a start that fails.
std::string outputFilesMistake(const krv::Options& options) {
  for (const auto& [option, file] :
       {std::pair{"--trace", options.trace}, std::pair{"--journal", options.journal}}) {
    if (file.empty()) continue;
    if (std::string why = krv::outputFileMistake(option, file); !why.empty()) return why;
  }
  return {};
}

// A port that can never be a serial port is a mistake on the command line.
std::string notAPort(const char* option, const std::string& name) {
  const std::string why = krv::notASerialPort(krv::portDevice(name));
  return why.empty() ? std::string() : std::string(option) + " " + name + ": " + why;
}

int tap(const krv::Options& options) {
  for (const std::string& why :
       {notAPort("--printer-port", options.printerPort),
        options.hostPort.empty() ? std::string() : notAPort("--host-port", options.hostPort)}) {
    if (!why.empty()) return usageError(why);
  }
  std::error_code ec;
  if (options.tapDir && !std::filesystem::is_directory(options.dir, ec)) {
    return usageError("--dir " + krv::pathText(options.dir) + " is not a folder");
  }
  if (const std::string why = outputFilesMistake(options); !why.empty()) return usageError(why);
  return krv::runTap(options, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that --help and every message reach the console.
  krv::prepareConsole();
  // Only the C++ streams are used; unsynchronised they write a line faster.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args = krv::programArguments(argc, argv);
  const char* tokenVariable = std::getenv(krv::kTokenVariable);
  const krv::ParsedOptions parsed = krv::parseOptions(args, tokenVariable != nullptr);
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
  if (const std::string why = krv::loadControlToken(options, tokenVariable); !why.empty()) {
    return usageError(why);
  }
  switch (options.command) {
    case krv::Command::health:
      return health(options);
    case krv::Command::memoryShow:
    case krv::Command::memorySet:
      return krv::runMemoryCommand(options, std::cout, std::cerr);
    case krv::Command::explain:
      krv::binaryStandardInput();
      return krv::runExplain(options, std::cin, std::cout, std::cerr);
    case krv::Command::replay:
      return krv::runReplay(options, std::cout, std::cerr);
    case krv::Command::tap:
      return tap(options);
    case krv::Command::run:
      break;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dir, ec)) {
    const bool there = std::filesystem::exists(options.dir, ec);
    return usageError("--dir " + krv::pathText(options.dir) +
                      (there ? " is not a folder" : " does not exist"));
  }
  options.dir = std::filesystem::absolute(options.dir, ec);
  std::string moved;
  options.dir = krv::printerFolder(options.dir, moved);
  if (!moved.empty()) {
    std::cerr << "krvsim: " << moved << '\n';
    options.dirMovedFromProgramFolder = true;
  }
  if (const std::string why = outputFilesMistake(options); !why.empty()) return usageError(why);
  // A missing port is waited for; one that can never be a serial port is
  // a mistake on the command line.
  if (!options.port.empty()) {
    if (const std::string why = krv::notASerialPort(krv::portDevice(options.port)); !why.empty()) {
      return usageError("--port " + options.port + ": " + why);
    }
  }

  if (!options.headless && krv::hasWindow()) return krv::runWindowFront(argc, argv, options);
  const krv::Language language =
      options.language.empty() ? krv::consoleLanguage() : *krv::languageNamed(options.language);
  return krv::runHeadless(options, {std::cin, std::cout, std::cerr}, language);
}
