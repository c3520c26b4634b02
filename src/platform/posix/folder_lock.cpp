#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace krv {

namespace {

class PosixFolderLock : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : fd_(fd) {}
  ~PosixFolderLock() override { ::close(fd_); }  // closing releases the lock

 private:
  int fd_;
};

std::string holderOf(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  std::string pid(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return pid.empty() ? "unknown" : pid;
}

}  // namespace

FolderLock::Result FolderLock::acquire(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kFileName;
  // Close-on-exec, so a pair's socat started later never holds it.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    const int err = errno;
    return {nullptr, Failure::system(err), err == EROFS || err == EACCES || err == EPERM};
  }
  // flock belongs to the open file, not the process: the kernel drops it
  // when the holder dies, however it dies.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    Failure why =
        err == EWOULDBLOCK ? Failure{Failure::Kind::inUse, {}, holderOf(fd)} : Failure::system(err);
    ::close(fd);
    return {nullptr, std::move(why)};
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds all the same; only the name in a refusal would be missing.
  }
  return {std::unique_ptr<FolderLock>(new PosixFolderLock(fd)), {}};
}

}  // namespace krv
