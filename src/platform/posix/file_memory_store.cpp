// The atomic replace on POSIX systems: mkstemp, fsync, rename, and an fsync
// of the folder so the rename itself is durable.
#include "platform/file_memory_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/path_text.h"

namespace krv {
namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " \"" + pathText(path) + "\": " + std::strerror(err);
}

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string replaceFileAtomically(const std::filesystem::path& target, std::string_view content) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  // A read-only memory file is the user's way of freezing it; rename() would
  // replace it regardless, so honour the flag (root included) ourselves.
  // access() says why it refuses (a read-only file system is not a
  // permission problem), so pass its reason on.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if ((st.st_mode & S_IWUSR) == 0) return describe("Cannot create file", target, EACCES);
    if (::access(target.c_str(), W_OK) != 0) return describe("Cannot create file", target, errno);
  }
  std::string tmpl = (dir / (pathText(target.filename()) + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return describe("Cannot create file", dir / target.filename(), errno);

  // Same permissions as a file made by open() with the usual umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  if (!writeAll(fd, content) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return describe("Cannot write file", target, err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return describe("Cannot write file", target, err);
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return describe("Cannot replace file", target, err);
  }
  // Make the rename itself durable; a failure here no longer endangers data.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace krv
