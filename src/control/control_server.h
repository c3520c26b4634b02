#pragma once

#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_peer.h"
#include "net/asio.h"

namespace krv {

class ControlConnection;

// The sockets of the control channel: listeners, and one connection per
// client, each reading request lines and writing queued answers and events.
class ControlServer {
 public:
  // A request line may be this long; a longer one is answered with an error
  // and skipped up to its newline.
  static constexpr std::size_t kMaxLine = 64 * 1024;
  // Events are skipped for a client with this much still unsent (until
  // half of it has left); its requests are not read while this much of its
  // answers waits.
  static constexpr std::size_t kBacklog = 1024 * 1024;
  // The send buffer asked of the system for each client (which may double
  // it): what waits there is what a slow reader must take in before the
  // latest answer reaches it.
  static constexpr int kSystemBuffer = 64 * 1024;

  ControlServer(asio::io_context& io, ControlRequests& control);
  ~ControlServer();

  std::string listen(std::string_view address, std::string& error);
  void close();
  std::size_t clients() const { return connections_.size(); }
  void forget(const std::shared_ptr<ControlConnection>& c) { connections_.erase(c); }

 private:
  struct Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), retry(io) {}
    asio::basic_socket_acceptor<asio::generic::stream_protocol> acceptor;
    asio::steady_timer retry;
    std::string localPath;  // removed at close
  };
  void accept(Listener& l);

  asio::io_context& io_;
  ControlRequests& control_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::set<std::shared_ptr<ControlConnection>> connections_;
};

}  // namespace krv
