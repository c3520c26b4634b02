#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "session/options.h"

namespace krv {

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the line was understood
};

// args excludes the program name. Accepts "--opt VALUE" and "--opt=VALUE".
// Every option works in both front ends. `tokenInEnvironment`: the
// variable KRV_CONTROL_TOKEN is set, so --control may take an address that
// other machines reach, as with --control-token.
ParsedOptions parseOptions(const std::vector<std::string>& args, bool tokenInEnvironment = false);

// The environment variable that may hold the control channel's token.
inline constexpr const char* kTokenVariable = "KRV_CONTROL_TOKEN";

// Fills options.controlToken from --control-token FILE, else from
// `environment` (the variable's value, or null). Returns why it cannot be
// used, or "". The token is one line of at least 16 characters; blanks and
// line ends around it are dropped.
std::string loadControlToken(Options& options, const char* environment);

// Why `file`, given to `option` (--trace, --journal), can never be written:
// its folder does not exist or is no folder, or it is a folder itself; ""
// when it may be. A mistake on the command line, found before anything
// starts.
std::string outputFileMistake(std::string_view option, const std::filesystem::path& file);

std::string usageText();
std::string versionText();

}  // namespace krv
