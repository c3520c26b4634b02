/*
 * Accepts TCP connections asynchronously and keeps one host at a time in the socket shared with
 * LineEnd, while later arrivals get a busy line and are closed. listen() starts an accept loop
 * that re-arms itself, and each accepted host starts a read loop that passes bytes to arrived().
 * Completions can run after a disconnect or after destruction, so they check alive_ and, for
 * reads, generation_ before acting.
 */
#include "line/tcp_host_line.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <exception>
#include <system_error>

#include "net/asio.h"
#include "platform/address.h"

namespace krv {

// The base is initialised before the members, so socket_ is not yet constructed when LineEnd
// receives it.
TcpHostLine::TcpHostLine(asio::io_context& io)
    : LineEnd(io, socket_), acceptor_(io), acceptRetry_(io), socket_(io) {}

TcpHostLine::~TcpHostLine() {
  close();
}

std::optional<Failure> TcpHostLine::listen(const std::string& address) {
  close();
  std::string why;
  const auto where = parseListenAddress(address, Reach::anyExplicit, why);
  if (!where) return Failure::saying(why);
  if (!where->localPath.empty())
    return Failure::saying("--listen takes HOST:PORT, not a socket path");
  ErrorCode ec;
  acceptor_.open(where->endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec keeps the first error.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(where->endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    ErrorCode ignored;
    acceptor_.close(ignored);
    return Failure::system(ec);
  }
  // Asks the bound socket rather than the request, so port 0 shows the port really assigned.
  address_ = describeTcp(acceptor_.local_endpoint(), where->host);
  accept();
  return std::nullopt;
}

void TcpHostLine::close() {
  ErrorCode ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  dropHost();
}

void TcpHostLine::dropHost() {
  // Makes reads still in flight stale. On a new object listen() leaves 1, the first host gets 2,
  // its drop gives 3 and the next host 4, so a late read carrying 2 is discarded.
  ++generation_;
  output_.stop();
  connected_ = false;
  ErrorCode ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void TcpHostLine::accept() {
  acceptor_.async_accept(
      [this, alive = std::weak_ptr<char>(alive_)](const ErrorCode& ec, Socket socket) {
        // The expiry test comes first because the members are gone once it holds.
        if (alive.expired() || ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
          // The host waits in the listen queue until a descriptor is free.
          acceptRetry_.expires_after(kAcceptRetry);
          acceptRetry_.async_wait([this, alive](const ErrorCode& e) {
            // A timer that had already fired when close() cancelled it arrives without an error;
            // the is_open() test stops that one.
            if (!e && !alive.expired() && acceptor_.is_open()) accept();
          });
          return;
        }
        if (connected_) {
          turnAway(std::move(socket));
        } else {
          socket_ = std::move(socket);
          connected_ = true;
          ++generation_;
          output_.start();
          // Small frames go out at once, as on a serial line.
          ErrorCode ignored;
          socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
          asio::ip::tcp::endpoint from;
          const auto remote = socket_.remote_endpoint(ignored);
          std::memcpy(from.data(), remote.data(), std::min(remote.size(), from.capacity()));
          peer_ = from.address().to_string() + ":" + std::to_string(from.port());
          startRead();
          if (onOpened) onOpened();
        }
        accept();
      });
}

void TcpHostLine::turnAway(Socket socket) {
  // The handler's copy keeps the socket alive until the write ends, independently of this object.
  auto s = std::make_shared<Socket>(std::move(socket));
  asio::async_write(*s, asio::buffer(kBusy), [s](const ErrorCode&, std::size_t) {
    ErrorCode ignored;
    s->shutdown(Socket::shutdown_both, ignored);
    s->close(ignored);
  });
}

void TcpHostLine::startRead() {
  socket_.async_read_some(
      asio::buffer(readBuffer_), [this, alive = std::weak_ptr<char>(alive_), gen = generation_](
                                     const ErrorCode& ec, std::size_t n) {
        if (alive.expired() || gen != generation_ || !connected_) return;
        if (ec == asio::error::eof && onHostLeft) {
          dropHost();
          onHostLeft();
          return;
        }
        if (ec) {
          lose(ec == asio::error::eof ? Failure{Failure::Kind::hostClosed, {}, {}}
                                      : Failure::system(ec));
          return;
        }
        arrived(n);
        // A callback under arrived() may have dropped the host, so check again before reading on.
        if (connected_ && gen == generation_) startRead();
      });
}

void TcpHostLine::lose(const Failure& why) {
  // Dropped first, so onLost already sees isOpen() false.
  dropHost();
  if (onLost) onLost(why);
}

}  // namespace krv
