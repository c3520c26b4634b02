#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace krv {

// The command line of krvsim, shared by the window and the headless front end.
struct Options {
  bool headless = false;
  std::filesystem::path dir = ".";  // holds COM97, COM96 and memoria.pf
  std::string port;                 // empty: dir/COM97
  int baud = 1200;
  bool createPair = false;
  bool saveOnExit = false;
  std::filesystem::path trace;  // empty: no traffic log
  bool help = false;
  bool version = false;
};

// Exit status for a command line that cannot be used.
inline constexpr int kUsageExit = 2;

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the line was understood
};

// args excludes the program name. Accepts "--opt VALUE" and "--opt=VALUE".
// Options that only the headless front end can honour are refused without
// --headless, so a window never silently ignores one.
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();
std::string versionText();

}  // namespace krv
