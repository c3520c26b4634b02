#pragma once

#include <boost/asio/generic/stream_protocol.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/asio.h"

namespace krv {

// Where a listening socket goes, as written on the command line.
struct ListenAddress {
  asio::generic::stream_protocol::endpoint endpoint;
  std::string localPath;  // a Unix socket's path; empty for TCP
  std::string host;       // as written, for the address printed back
};

enum class Reach { loopbackOnly, anyExplicit };

// "HOST:PORT" with HOST an IPv4 address, "[IPv6]" or "localhost", or PORT
// alone for 127.0.0.1; with loopbackOnly, HOST must be a loopback address.
// "unix:PATH", or any text holding a '/', is a Unix socket path where the
// system has them. nullopt with `error` saying why otherwise.
std::optional<ListenAddress> parseListenAddress(std::string_view text, Reach reach,
                                                std::string& error);

// "HOST:PORT" of a bound TCP endpoint (the port chosen when 0 was asked).
std::string describeTcp(const asio::generic::stream_protocol::endpoint& bound,
                        const std::string& host);

// How long a listener waits after an accept that failed before it accepts
// again. The failure is passing trouble (out of descriptors, mostly) and
// the waiting connection stays queued, so it is taken once it can be;
// accepting again at once would spin as long as the trouble lasts.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// A peer on this machine: a Unix socket's, or a loopback address (an IPv4
// one written as IPv6 included).
bool isLocalPeer(const asio::generic::stream_protocol::endpoint& peer);

// Per system (local_socket_*.cpp): the endpoint of a Unix socket path, and
// the file a socket leaves behind. prepareLocalPath() removes a stale socket
// file that no program listens on; it refuses a path in use or one that is
// not a socket, so nothing else is ever deleted.
std::optional<asio::generic::stream_protocol::endpoint> localEndpoint(const std::string& path,
                                                                      std::string& error);
bool prepareLocalPath(const std::string& path, std::string& error);
void removeLocalPath(const std::string& path);

}  // namespace krv
