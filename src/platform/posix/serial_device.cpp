#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/port_setup.h"

namespace krv {

std::string notASerialPort(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return {};  // missing: waited for
  if (S_ISDIR(st.st_mode)) return "not a serial port (a folder)";
  if (S_ISREG(st.st_mode)) return "not a serial port (a regular file)";
  if (!S_ISCHR(st.st_mode)) return "not a serial port";
  // A character device is a serial line only if it is a terminal (/dev/null
  // is not). Opened without waiting for the carrier and without becoming
  // our controlling terminal, and closed at once.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};  // busy or refused now: tried again like a missing one
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return terminal ? "" : "not a serial port";
}

}  // namespace krv
