/*
 * Serves one TCP host at a time as the other end of the printer's line. listen() opens the
 * acceptor and accept() re-arms itself; a host taken on starts a chain of reads that feed the
 * receiver, and a read error ends in lose(), which frees the place for the next host. Replies go
 * from write() or writeAfter(), through `held_` when they must wait, into `outbox_`, and flush()
 * writes them one batch at a time. Read and write completions can outlive the connection or the
 * object, so they check `generation_` and `alive_`.
 */
#include "session/tcp_host_line.h"

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <cstring>
#include <exception>
#include <system_error>

#include "control/address.h"

namespace krv {

// Setting the expiry cancels an earlier wait, whose handler then gets an error and does not wake.
void TcpHostLine::Timer::wakeAt(TimePoint when, std::function<void()> wake) {
  timer_.expires_at(when);
  timer_.async_wait([wake = std::move(wake)](const std::error_code& ec) {
    if (!ec) wake();
  });
}

TcpHostLine::TcpHostLine(asio::io_context& io)
    : io_(io),
      acceptor_(io),
      socket_(io),
      heldTimer_(io),
      held_(heldTimer_, [this](std::string_view bytes) {
        if (connected_) send(bytes);
      }) {}

TcpHostLine::~TcpHostLine() {
  close();
}

std::string TcpHostLine::listen(const std::string& address) {
  close();
  std::string why;
  const auto where = parseListenAddress(address, Reach::anyExplicit, why);
  if (!where) return why;
  if (!where->localPath.empty()) return "--listen takes HOST:PORT, not a socket path";
  std::error_code ec;
  acceptor_.open(where->endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(where->endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::error_code ignored;
    acceptor_.close(ignored);
    return "cannot listen on " + address + ": " + ec.message();
  }
  address_ = describeTcp(acceptor_.local_endpoint(), where->host);
  accept();
  return {};
}

void TcpHostLine::close() {
  std::error_code ignored;
  acceptor_.close(ignored);
  dropHost();
}

void TcpHostLine::dropHost() {
  // From here a read started for the old host sees another number and drops out. `writing_` is
  // left alone, since a pending write may still read from it.
  ++generation_;
  held_.clear();
  outbox_.clear();
  connected_ = false;
  std::error_code ignored;
  socket_.shutdown(Socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void TcpHostLine::accept() {
  acceptor_.async_accept(
      [this, alive = std::weak_ptr<char>(alive_)](const std::error_code& ec, Socket socket) {
        // `alive_` is tested first: once it has expired, `this` is gone and no member may be read.
        if (alive.expired() || ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (!ec) {
          if (connected_) {
            turnAway(std::move(socket));
          } else {
            socket_ = std::move(socket);
            connected_ = true;
            ++generation_;
            // Small frames go out at once, as on a serial line.
            std::error_code ignored;
            socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
            asio::ip::tcp::endpoint from;
            const auto remote = socket_.remote_endpoint(ignored);
            // The generic endpoint holds raw address bytes; copied into a TCP endpoint, they can
            // be read as address and port. min() keeps the copy inside `from`.
            std::memcpy(from.data(), remote.data(), std::min(remote.size(), from.capacity()));
            peer_ = from.address().to_string() + ":" + std::to_string(from.port());
            startRead();
            if (onOpened) onOpened();
          }
        }
        // Accepting goes on while a host is connected, so that a second one can be turned away.
        accept();
      });
}

void TcpHostLine::turnAway(Socket socket) {
  // The completion handler shares ownership, which keeps the socket alive until the line is
  // written.
  auto s = std::make_shared<Socket>(std::move(socket));
  asio::async_write(*s, asio::buffer(kBusy), [s](const std::error_code&, std::size_t) {
    std::error_code ignored;
    s->shutdown(Socket::shutdown_both, ignored);
    s->close(ignored);
  });
}

void TcpHostLine::startRead() {
  socket_.async_read_some(
      asio::buffer(readBuffer_), [this, alive = std::weak_ptr<char>(alive_), gen = generation_](
                                     const std::error_code& ec, std::size_t n) {
        if (alive.expired() || gen != generation_ || !connected_) return;
        if (ec) {
          lose(ec == asio::error::eof ? "the host closed the connection" : ec.message());
          return;
        }
        const std::string_view arrival(readBuffer_.data(), n);
        if (receivedTap_) receivedTap_(arrival);
        if (receiver_) {
          try {
            receiver_(arrival);
          } catch (const std::exception& e) {
            if (onReceiverError) onReceiverError(e.what());
          }
        }
        // The receiver may have led to this host being dropped, so the chain reads on only for the
        // host it began with.
        if (connected_ && gen == generation_) startRead();
      });
}

void TcpHostLine::lose(const std::string& why) {
  // Dropped first, so onLost finds the line already closed.
  dropHost();
  if (onLost) onLost(why);
}

bool TcpHostLine::fits(std::size_t more) const {
  return outbox_.size() + writing_.size() + held_.bytes() + more <= kMaxQueuedOutput;
}

void TcpHostLine::send(std::string_view bytes) {
  if (sentTap_) sentTap_(bytes);
  outbox_.append(bytes);
  if (!writeInFlight_) flush();
}

void TcpHostLine::flush() {
  if (outbox_.empty() || !connected_) return;
  // The write needs its buffer unchanged until it completes, so later bytes gather in `outbox_`.
  writing_.swap(outbox_);
  outbox_.clear();
  writeInFlight_ = true;
  asio::async_write(socket_, asio::buffer(writing_),
                    [this, alive = std::weak_ptr<char>(alive_), gen = generation_](
                        const std::error_code& ec, std::size_t) {
                      if (alive.expired()) return;
                      writeInFlight_ = false;
                      writing_.clear();
                      // A failed write means the host is going; the read side says
                      // so. What a new host was sent meanwhile goes out now.
                      if (!ec || gen != generation_) flush();
                    });
}

bool TcpHostLine::write(std::string_view bytes) {
  if (!connected_ || !fits(bytes.size())) return false;
  if (held_.empty()) {
    send(bytes);
    return true;
  }
  // Sending directly here would put these bytes ahead of those still held.
  held_.add(std::chrono::milliseconds(0), bytes);
  return true;
}

bool TcpHostLine::writeAfter(int delayMs, std::string_view bytes) {
  if (!connected_ || !fits(bytes.size())) return false;
  held_.add(std::chrono::milliseconds(delayMs), bytes);
  return true;
}

}  // namespace krv
