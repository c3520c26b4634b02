#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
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

// One call for each alternative of a variant.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

int usageError(const std::string& message) {
  std::cerr << "krvsim: " << message << "\nTry 'krvsim --help' for the options.\n";
  return krv::kUsageExit;
}

// A --trace or --journal that can never be written is a mistake on the
// command line, not a start that fails.
std::string outputFilesMistake(const std::filesystem::path& trace,
                               const std::filesystem::path& journal) {
  for (const auto& [option, file] :
       {std::pair{"--trace", trace}, std::pair{"--journal", journal}}) {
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

int tap(const krv::TapOptions& options) {
  for (const std::string& why :
       {notAPort("--printer-port", options.printerPort),
        options.hostPort.empty() ? std::string() : notAPort("--host-port", options.hostPort)}) {
    if (!why.empty()) return usageError(why);
  }
  std::error_code ec;
  if (options.dir && !std::filesystem::is_directory(*options.dir, ec)) {
    return usageError("--dir " + krv::pathText(*options.dir) + " is not a folder");
  }
  if (const std::string why = outputFilesMistake(options.trace, options.journal); !why.empty()) {
    return usageError(why);
  }
  return krv::runTap(options, std::cout, std::cerr);
}

// The printer, in the window or headless.
int run(int& argc, char** argv, krv::RunOptions options) {
  krv::SessionOptions& session = options.session;
  std::error_code ec;
  if (!std::filesystem::is_directory(session.dir, ec)) {
    const bool there = std::filesystem::exists(session.dir, ec);
    return usageError("--dir " + krv::pathText(session.dir) +
                      (there ? " is not a folder" : " does not exist"));
  }
  session.dir = std::filesystem::absolute(session.dir, ec);
  std::string moved;
  session.dir = krv::printerFolder(session.dir, moved);
  if (!moved.empty()) {
    std::cerr << "krvsim: " << moved << '\n';
    session.dirMovedFromProgramFolder = true;
  }
  if (const std::string why = outputFilesMistake(session.trace, session.journal); !why.empty()) {
    return usageError(why);
  }
  // A missing port is waited for; one that can never be a serial port is
  // a mistake on the command line.
  if (!session.port.empty()) {
    if (const std::string why = notAPort("--port", session.port); !why.empty()) {
      return usageError(why);
    }
  }

  if (!options.headless && krv::hasWindow()) return krv::runWindowFront(argc, argv, session);
  const krv::Language language = options.language.value_or(krv::consoleLanguage());
  return krv::runHeadless(session, {std::cin, std::cout, std::cerr}, language);
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that --help and every message reach the console.
  krv::prepareConsole();
  // Only the C++ streams are used; unsynchronised they write a line faster.
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args = krv::programArguments(argc, argv);
  const char* tokenVariable = std::getenv(krv::kTokenVariable);
  krv::ParsedOptions parsed = krv::parseOptions(args, tokenVariable != nullptr);
  if (!parsed.error.empty()) return usageError(parsed.error);
  if (parsed.help) {
    std::cout << krv::usageText();
    return 0;
  }
  if (parsed.version) {
    std::cout << krv::versionText();
    return 0;
  }
  // The token goes only to what listens (the printer, tap) or asks (health).
  const auto token = [&](std::string& into) {
    return krv::loadControlToken(parsed.controlTokenFile, tokenVariable, into);
  };
  return std::visit(
      Overloaded{
          [&](krv::RunOptions& options) {
            const std::string why = token(options.session.controlToken);
            return why.empty() ? run(argc, argv, std::move(options)) : usageError(why);
          },
          [&](krv::TapOptions& options) {
            const std::string why = token(options.controlToken);
            return why.empty() ? tap(options) : usageError(why);
          },
          [&](krv::HealthOptions& options) {
            const std::string why = token(options.token);
            return why.empty() ? krv::runHealth(options, std::cout, std::cerr) : usageError(why);
          },
          [](const krv::MemoryOptions& options) {
            return krv::runMemoryCommand(options, std::cout, std::cerr);
          },
          [](const krv::ExplainOptions& options) {
            krv::binaryStandardInput();
            return krv::runExplain(options, std::cin, std::cout, std::cerr);
          },
          [](const krv::ReplayOptions& options) {
            return krv::runReplay(options, std::cout, std::cerr);
          },
      },
      parsed.command);
}
