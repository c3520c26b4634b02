#pragma once

#include <filesystem>
#include <string>

namespace krv {

// The printer's folder for `dir` as asked (absolute). On Windows the
// program's own folder is no place for the fiscal memory and the folder
// lock (an installed program's folder may be read-only, and uninstalling
// empties it), so a start there moves to Documents\krvsim, made if
// missing, and `said` tells why; elsewhere `dir` itself.
std::filesystem::path printerFolder(const std::filesystem::path& dir, std::string& said);

}  // namespace krv
