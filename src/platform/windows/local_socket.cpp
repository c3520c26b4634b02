/*
 * Answers for Unix socket paths where none can be used: asking for an endpoint gives an error text
 * naming the path, while preparing and removing do nothing.
 */
#include "platform/address.h"

namespace krv {

// Windows builds offer the TCP form only.
std::optional<asio::generic::stream_protocol::endpoint> localEndpoint(const std::string& path,
                                                                      std::string& error) {
  error = "Unix socket paths (" + path + ") are not available on this system; use 127.0.0.1:PORT";
  return std::nullopt;
}

bool prepareLocalPath(const std::string&, std::string&) {
  return true;
}

void removeLocalPath(const std::string&) {}

}  // namespace krv
