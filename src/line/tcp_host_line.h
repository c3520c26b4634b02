#pragma once

#include <array>
#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "line/line_end.h"
#include "net/asio.h"

namespace krv {

// The printer's end of the line as a TCP endpoint (--listen), for hosts in
// containers or on another machine: raw bytes both ways, as on the serial
// line, one host at a time. A second host is told why in one line and
// closed; the first may leave and come back (or another take its place).
//
// Reads, writes, holds and taps behave as on SerialPortLine; "open" means a
// host is connected.
class TcpHostLine : public LineEnd {
 public:
  // What a second host reads before it is closed.
  static constexpr std::string_view kBusy =
      "krvsim: another host is connected; one host at a time\r\n";

  explicit TcpHostLine(asio::io_context& io);
  ~TcpHostLine() override;
  TcpHostLine(const TcpHostLine&) = delete;
  TcpHostLine& operator=(const TcpHostLine&) = delete;

  // Listens at "HOST:PORT" (PORT alone: 127.0.0.1; port 0 picks one).
  // Returns "" or why not; address() then says where it listens.
  std::optional<Failure> listen(const std::string& address);
  // Closes the host's connection and stops listening.
  void close();
  bool isOpen() const { return connected_; }
  const std::string& address() const { return address_; }
  const std::string& device() const { return address_; }
  const std::string& peer() const { return peer_; }

  // onLost: the host's connection failed, or it left and onHostLeft is
  // not set; either way the line waits for the next. onOpened: a host
  // connected.
  std::function<void()> onHostLeft;  // the host closed its connection

 private:
  using Socket = asio::generic::stream_protocol::socket;
  void accept();
  void turnAway(Socket socket);
  void startRead();
  void lose(const Failure& why);
  void dropHost();

  asio::basic_socket_acceptor<asio::generic::stream_protocol> acceptor_;
  asio::steady_timer acceptRetry_;
  Socket socket_;
  std::string address_;
  std::string peer_;
  bool connected_ = false;
  std::uint64_t generation_ = 0;  // which host a completion belongs to
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace krv
