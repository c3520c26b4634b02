#include "session/output_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace krv {

std::string OutputFile::open(const std::filesystem::path& path) {
  path_ = path;
  errno = 0;
  out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (out_) return {};
  return errno != 0 ? std::strerror(errno) : "cannot be created";
}

void OutputFile::write(std::string_view text) {
  if (!out_.is_open()) return;
  errno = 0;
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  if (!out_) {
    lose(errno != 0 ? std::strerror(errno) : "the write failed");
    return;
  }
  // Writes to a file whose folder was removed succeed on some systems and
  // land nowhere; the file's absence is what shows it.
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec) && !ec) lose("it is no longer in its folder");
}

void OutputFile::lose(const std::string& why) {
  out_.close();
  if (onLost) onLost(why);
}

}  // namespace krv
