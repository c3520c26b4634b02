/*
 * Turns a listen address as typed into an endpoint, prints a bound one back and tells whether a
 * peer is local. TCP and Unix sockets share Asio's generic endpoint, so its raw bytes are copied
 * into a TCP endpoint wherever a port or IP address is needed. Parsing tries the Unix form first,
 * then the port, the host and its reach, and stops at the first that does not fit.
 */
#include "platform/address.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <charconv>
#include <cstring>

#include "net/asio.h"

namespace krv {

std::optional<ListenAddress> parseListenAddress(std::string_view text, Reach reach,
                                                std::string& error) {
  if (text.substr(0, 5) == "unix:" || text.find('/') != std::string_view::npos) {
    const std::string path(text.substr(0, 5) == "unix:" ? text.substr(5) : text);
    if (path.empty()) {
      error = "a Unix socket address needs a path";
      return std::nullopt;
    }
    auto ep = localEndpoint(path, error);
    if (!ep) return std::nullopt;
    return ListenAddress{*ep, path, {}};
  }

  std::string_view host = "127.0.0.1";
  std::string_view port = text;
  // The last colon splits, so "[::1]:80" gives "[::1]" and "80"; without a colon the whole text is
  // the port.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  unsigned short number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The range check comes from the unsigned short: 70000 sets `ec`. The `end` test refuses
  // trailing text such as "80x".
  if (port.empty() || ec != std::errc() || end != port.data() + port.size()) {
    error = "'" + std::string(text) + "' is not HOST:PORT with a port from 0 to 65535";
    return std::nullopt;
  }
  std::string literal(host);
  if (literal == "localhost") literal = "127.0.0.1";
  if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']') {
    literal = literal.substr(1, literal.size() - 2);
  }
  ErrorCode bad;
  const asio::ip::address ip = asio::ip::make_address(literal, bad);
  if (bad) {
    error = "'" + std::string(host) +
            "' is not an IP address (a name other than localhost is not looked up)";
    return std::nullopt;
  }
  if (reach == Reach::loopbackOnly && !ip.is_loopback()) {
    error = "'" + std::string(host) +
            "' is not a loopback address; this channel listens on the local machine only";
    return std::nullopt;
  }
  return ListenAddress{asio::ip::tcp::endpoint(ip, number), {}, std::string(host)};
}

std::string describeTcp(const asio::generic::stream_protocol::endpoint& bound,
                        const std::string& host) {
  asio::ip::tcp::endpoint tcp;
  // The bound must be TCP for the port to mean anything; the smaller size keeps the copy inside
  // `tcp`.
  std::memcpy(tcp.data(), bound.data(), std::min(bound.size(), tcp.capacity()));
  return host + ":" + std::to_string(tcp.port());
}

bool isLocalPeer(const asio::generic::stream_protocol::endpoint& peer) {
  const int family = peer.protocol().family();
  if (family != AF_INET && family != AF_INET6) return true;  // a Unix socket
  asio::ip::tcp::endpoint tcp;
  std::memcpy(tcp.data(), peer.data(), std::min(peer.size(), tcp.capacity()));
  const asio::ip::address ip = tcp.address();
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6()).is_loopback();
  }
  return ip.is_loopback();
}

}  // namespace krv
