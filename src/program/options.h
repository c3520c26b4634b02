#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "session/options.h"
#include "text/catalog.h"
#include "tools/explain.h"
#include "tools/health.h"
#include "tools/memory_command.h"
#include "tools/replay.h"
#include "tools/tap.h"

namespace krv {

// `krvsim [OPTIONS]`: the printer, in the window or headless.
struct RunOptions {
  SessionOptions session;
  bool headless = false;
  std::optional<Language> language;  // --lang; none: the environment's
};

// What the command line asks for: the printer, or one of the commands
// beside it that end at once, each with its own options.
using Command = std::variant<RunOptions, HealthOptions, MemoryOptions, ExplainOptions,
                             ReplayOptions, TapOptions>;

struct ParsedOptions {
  Command command;
  // --control-token FILE, given to the printer, tap or health; the token
  // itself is read by loadControlToken() once the line is understood.
  std::filesystem::path controlTokenFile;
  bool help = false;     // --help, -h, on the program or any command
  bool version = false;  // --version
  std::string error;     // empty when the line was understood
};

// args excludes the program name. Accepts "--opt VALUE" and "--opt=VALUE";
// a repeated option's last value wins, but --fault adds. Every option of the
// printer works in both front ends. `tokenInEnvironment`: the variable
// KRV_CONTROL_TOKEN is set, so --control and --web may take an address that
// other machines reach, as with --control-token.
ParsedOptions parseOptions(const std::vector<std::string>& args, bool tokenInEnvironment = false);

// The environment variable that may hold the control channel's token.
inline constexpr const char* kTokenVariable = "KRV_CONTROL_TOKEN";

// Reads the token into `token` from `file` (--control-token), else from
// `environment` (the variable's value, or null; neither: no token). Returns
// why it cannot be used, or "". The token is one line of at least 16
// characters; blanks and line ends around it are dropped.
std::string loadControlToken(const std::filesystem::path& file, const char* environment,
                             std::string& token);

// Why `file`, given to `option` (--trace, --journal), can never be written:
// its folder does not exist or is no folder, or it is a folder itself; ""
// when it may be. A mistake on the command line, found before anything
// starts.
std::string outputFileMistake(std::string_view option, const std::filesystem::path& file);

std::string usageText();
std::string versionText();

}  // namespace krv
