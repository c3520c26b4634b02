// The memory file's steps on POSIX systems: reads that follow no link and
// open nothing but a regular file, files created exclusively and written
// with pwrite, fsync of a file and of its folder, rename.
#include "platform/file_memory_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/memory_file.h"
#include "platform/path_text.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

Failure describe(Failure::Action action, const fs::path& path, int err) {
  return fileFailure(action, pathText(path), std::error_code(err, std::generic_category()));
}

fs::path containingFolder(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

NotAFile kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return NotAFile::folder;
  if (S_ISLNK(mode)) return NotAFile::symbolicLink;
  if (S_ISFIFO(mode)) return NotAFile::namedPipe;
  if (S_ISSOCK(mode)) return NotAFile::socket;
  if (S_ISCHR(mode)) return NotAFile::characterDevice;
  if (S_ISBLK(mode)) return NotAFile::blockDevice;
  return NotAFile::other;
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

void flushFolder(const fs::path& dir) {
  // Makes a rename durable; a failure here no longer endangers data.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

namespace file_steps {

std::optional<std::string> readFile(const fs::path& file, std::string_view name,
                                    std::uint64_t limit) {
  // Looked at before it is opened, so a pipe or a device is never opened at
  // all; the open then follows no link and does not wait for a writer, and
  // what it opened is looked at again.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw FailureError(describe(Failure::Action::open, file, errno));
  }
  if (!S_ISREG(st.st_mode)) throw MemoryRefused(pathText(file), kindOf(st.st_mode));
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw MemoryRefused(pathText(file), NotAFile::symbolicLink);
    throw FailureError(describe(Failure::Action::open, file, errno));
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw MemoryRefused(pathText(file), kindOf(st.st_mode));
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    MemoryDamage d;
    d.kind = MemoryDamage::Kind::tooLarge;
    d.file = std::string(name);
    d.size = static_cast<std::uint64_t>(st.st_size);
    throw MemoryDamaged(std::move(d));
  }
  // At most one byte past the limit, should the file grow meanwhile: the
  // parser says it is too large.
  std::string text;
  char buf[8192];
  while (text.size() <= limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw FailureError(describe(Failure::Action::read, file, err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

Handle openNew(const fs::path& file, const fs::path& named, std::optional<Failure>& why) {
  // The usual permissions of a new file (the umask applies).
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = describe(Failure::Action::create, named, errno);
    return kNoHandle;
  }
  return fd;
}

std::optional<Failure> writeAtStart(Handle file, std::string_view content, const fs::path& named) {
  const int fd = static_cast<int>(file);
  off_t at = 0;
  while (!content.empty()) {
    const ssize_t n = ::pwrite(fd, content.data(), content.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return describe(Failure::Action::write, named, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return std::nullopt;
}

std::optional<Failure> finish(Handle file, std::uint64_t size, const fs::path& named) {
  const int fd = static_cast<int>(file);
  std::optional<Failure> why;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0) {
    why = describe(Failure::Action::write, named, errno);
  }
  if (::close(fd) != 0 && !why) why = describe(Failure::Action::write, named, errno);
  return why;
}

void closeFile(Handle file) {
  ::close(static_cast<int>(file));
}

std::optional<Failure> renameOver(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return describe(Failure::Action::replace, to, errno);
  }
  flushFolder(containingFolder(to));
  return std::nullopt;
}

}  // namespace file_steps

std::optional<Failure> readOnlyReason(const fs::path& target) {
  // A read-only memory file is the user's way of freezing it; rename()
  // would replace it regardless, so honour the flag (root included)
  // ourselves. access() says why it refuses (a read-only file system is
  // not a permission problem), so pass its reason on.
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if ((st.st_mode & S_IWUSR) == 0) return describe(Failure::Action::create, target, EACCES);
  if (::access(target.c_str(), W_OK) != 0) return describe(Failure::Action::create, target, errno);
  return std::nullopt;
}

std::optional<Failure> replaceFileAtomically(const fs::path& target, std::string_view content) {
  if (const auto kind = notAFile(target)) {
    return Failure::refusing(pathText(target), *kind);
  }
  if (std::optional<Failure> why = readOnlyReason(target)) return why;
  const fs::path dir = containingFolder(target);
  std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return describe(Failure::Action::create, dir / target.filename(), errno);

  // Same permissions as a file made by open() with the usual umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  if (!writeAll(fd, content) || ::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return describe(Failure::Action::write, target, err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return describe(Failure::Action::write, target, err);
  }
  if (std::optional<Failure> why = file_steps::renameOver(tmpl, target)) {
    ::unlink(tmpl.c_str());
    return why;
  }
  return {};
}

}  // namespace krv
