#include "platform/program_folder.h"

namespace krv {

// An installed program lives in /usr/bin, where no one starts it.
std::filesystem::path printerFolder(const std::filesystem::path& dir, std::string& /*said*/) {
  return dir;
}

}  // namespace krv
