#pragma once

#include <array>
#include <asio/basic_socket_acceptor.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/port.h"
#include "session/line_output.h"

namespace krv {

// The printer's end of the line as a TCP endpoint (--listen), for hosts in
// containers or on another machine: raw bytes both ways, as on the serial
// line, one host at a time. A second host is told why in one line and
// closed; the first may leave and come back (or another take its place).
//
// Reads, writes, holds and taps behave as on SerialPortLine; "open" means a
// host is connected.
class TcpHostLine : public Port {
 public:
  using Receiver = std::function<void(std::string_view received)>;
  using Tap = std::function<void(std::string_view bytes)>;

  static constexpr std::size_t kMaxQueuedOutput = LineOutput::kMaxQueued;
  // What a second host reads before it is closed.
  static constexpr std::string_view kBusy =
      "krvsim: another host is connected; one host at a time\r\n";

  explicit TcpHostLine(asio::io_context& io);
  ~TcpHostLine() override;
  TcpHostLine(const TcpHostLine&) = delete;
  TcpHostLine& operator=(const TcpHostLine&) = delete;

  // Listens at "HOST:PORT" (PORT alone: 127.0.0.1; port 0 picks one).
  // Returns "" or why not; address() then says where it listens.
  std::string listen(const std::string& address);
  // Closes the host's connection and stops listening.
  void close();
  bool isOpen() const { return connected_; }
  const std::string& address() const { return address_; }
  const std::string& device() const { return address_; }
  const std::string& peer() const { return peer_; }

  void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void setTaps(Tap received, Tap sent) {
    receivedTap_ = std::move(received);
    output_.setTap(std::move(sent));
  }
  // Replies leave byte by byte as on a serial line at `baud`; 0: at once.
  void setPace(int baud) { output_.setBaud(baud); }

  // The host left (or its connection failed); the line waits for the next.
  std::function<void(const std::string& why)> onLost;
  // A host connected.
  std::function<void()> onOpened;
  std::function<void(const std::string& what)> onReceiverError;

  bool write(std::string_view bytes) override { return output_.write(bytes); }
  bool writeAfter(int delayMs, std::string_view bytes) override {
    return output_.writeAfter(delayMs, bytes);
  }
  std::size_t heldWrites() const { return output_.heldWrites(); }
  // A reply held back or not yet written whole.
  bool replyGoingOut() const { return output_.busy(); }

 private:
  using Socket = asio::generic::stream_protocol::socket;
  void accept();
  void turnAway(Socket socket);
  void startRead();
  void lose(const std::string& why);
  void dropHost();

  asio::io_context& io_;
  asio::basic_socket_acceptor<asio::generic::stream_protocol> acceptor_;
  Socket socket_;
  std::string address_;
  std::string peer_;
  bool connected_ = false;
  Receiver receiver_;
  Tap receivedTap_;
  std::array<char, 4096> readBuffer_{};
  LineOutput output_;
  std::uint64_t generation_ = 0;  // which host a completion belongs to
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace krv
