#include "session/output_file.h"

#include <cerrno>
#include <system_error>

namespace krv {

namespace {

// What the system said, or, when a stream failed without saying, an
// input/output error.
Failure lastFailure() {
  return Failure::system(errno != 0 ? errno : EIO);
}

}  // namespace

std::optional<Failure> OutputFile::open(const std::filesystem::path& path) {
  path_ = path;
  errno = 0;
  out_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (out_) return std::nullopt;
  return lastFailure();
}

void OutputFile::write(std::string_view text) {
  if (!out_.is_open()) return;
  errno = 0;
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
  if (!out_) {
    lose(lastFailure());
    return;
  }
  // Writes to a file whose folder was removed succeed on some systems and
  // land nowhere; the file's absence is what shows it.
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec) && !ec) lose(Failure{Failure::Kind::gone, {}, {}});
}

void OutputFile::lose(const Failure& why) {
  out_.close();
  if (onLost) onLost(why);
}

}  // namespace krv
