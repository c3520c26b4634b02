#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

namespace krv::test {

// The host's end of a pty pair, raw and non-blocking, driven by the test.
class HostEnd {
 public:
  explicit HostEnd(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (fd_ < 0) return;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);  // ETX and FS are ^C and ^\ to a cooked terminal
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~HostEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  HostEnd(const HostEnd&) = delete;
  HostEnd& operator=(const HostEnd&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Writes all of `bytes`, waiting out a full pty; false on an error.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno != EAGAIN) return false;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything received so far, read without waiting.
  const std::string& poll() {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0)
      received_.append(buf, static_cast<std::size_t>(n));
    return received_;
  }

 private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace krv::test
