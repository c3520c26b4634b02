/*
 * Checks and clears a file-system path for a Unix stream socket. localEndpoint turns a path into
 * an endpoint or refuses it, prepareLocalPath removes a dead socket file that would make a later
 * bind fail, and removeLocalPath unlinks the path without looking at what is there. The first two
 * leave the reason for a refusal in `error`.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <cerrno>
#include <cstring>

#include "net/asio.h"
#include "platform/address.h"

namespace krv {

std::optional<asio::generic::stream_protocol::endpoint> localEndpoint(const std::string& path,
                                                                      std::string& error) {
  // The terminating zero needs a byte too: with a 108-byte sun_path, 107 characters pass and 108
  // are refused.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    error = "the socket path " + path + " is longer than the system allows (" +
            std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes)";
    return std::nullopt;
  }
  return asio::generic::stream_protocol::endpoint(asio::local::stream_protocol::endpoint(path));
}

bool prepareLocalPath(const std::string& path, std::string& error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;  // nothing there
  if (!S_ISSOCK(st.st_mode)) {
    error = path + " exists and is not a socket; not replaced";
    return false;
  }
  // A socket file: in use when something accepts a connection on it.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    error = std::string("cannot check ") + path + ": " + std::strerror(errno);
    return false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies the terminating zero as well, so the path must be within the limit localEndpoint
  // checks.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const bool inUse = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  // Kept now, since close may change errno.
  const int why = errno;
  ::close(probe);
  if (inUse) {
    error = path + " is in use by another program";
    return false;
  }
  // Only a refused connection shows a socket file without a listener; after another error, such as
  // EACCES, the file stays.
  if (why != ECONNREFUSED) {
    error = std::string("cannot check ") + path + ": " + std::strerror(why);
    return false;
  }
  ::unlink(path.c_str());  // left behind by a run that ended without cleaning up
  return true;
}

void removeLocalPath(const std::string& path) {
  ::unlink(path.c_str());
}

}  // namespace krv
