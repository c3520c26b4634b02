#include "control/control_server.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <functional>

#include "net/asio.h"
#include "platform/address.h"

namespace krv {

class ControlConnection : public ControlPeer,
                          public std::enable_shared_from_this<ControlConnection> {
 public:
  using Socket = asio::generic::stream_protocol::socket;

  ControlConnection(Socket socket, ControlRequests& control, ControlServer& server)
      : socket_(std::move(socket)), control_(&control), server_(&server) {}

  void start() { read(); }

  // The server closes: nothing more is reported and no callback runs.
  void close() {
    afterFlush_.clear();
    control_ = nullptr;
    server_ = nullptr;
    shut();
  }

  void sendResponse(std::shared_ptr<const std::string> line) override { queue(std::move(line)); }

  void sendEvent(std::shared_ptr<const std::string> line) override {
    if (ended_) return;  // a client that has said all it will gets its answers only
    if (queued_ >= ControlServer::kBacklog) {
      ++skipped_;  // behind: this client misses events, the printer goes on
      return;
    }
    queue(std::move(line));
  }

  // A client still there to hear events and late answers.
  bool isOpen() const override { return open_ && !ended_; }

  void afterFlush(std::function<void()> then) override {
    afterFlush_.push_back(std::move(then));
    if (idle()) flushed();
  }

  void end() override {
    // Nothing more is read from it; what it was told still goes out.
    closing_ = true;
    afterFlush([self = shared_from_this()] { self->gone(); });
  }

 private:
  // Every asynchronous operation holds the connection (its handler owns a
  // shared pointer), so the connection lives until the last of them has
  // completed, whatever order the read's and the write's completions come
  // in. The lines being written are held apart from the queue, so closing
  // never frees what a write still points at.

  bool idle() const { return out_.empty() && inFlight_.empty() && !writePosted_; }

  void read() {
    if (!open_ || ended_ || reading_) return;
    if (queued_ >= ControlServer::kBacklog) return;  // resumed once answers have left
    reading_ = true;
    socket_.async_read_some(
        asio::buffer(buf_), [self = shared_from_this()](const ErrorCode& ec, std::size_t n) {
          self->reading_ = false;
          if (!self->open_) return;
          if (ec == asio::error::eof) {
            self->ended();
            return;
          }
          if (ec) {
            self->gone();  // a request cut short by the disconnect is simply dropped
            return;
          }
          self->take(std::string_view(self->buf_.data(), n));
          self->read();
        });
  }

  // The client closed its side (or all of it): what it asked for before is
  // still answered, then the connection closes. An unfinished last line is
  // dropped.
  void ended() {
    ended_ = true;
    if (idle()) gone();
  }

  void take(std::string_view bytes) {
    const auto self = shared_from_this();
    while (!bytes.empty() && open_ && control_ && !closing_) {
      const std::size_t nl = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, nl);
      if (!discarding_) {
        if (pending_.size() + piece.size() > ControlServer::kMaxLine) {
          discarding_ = true;
          pending_.clear();
          queue(std::make_shared<const std::string>(
              control_->tooLongAnswer(ControlServer::kMaxLine)));
        } else {
          pending_.append(piece);
        }
      }
      if (nl == std::string_view::npos) return;
      bytes.remove_prefix(nl + 1);
      if (!discarding_) control_->request(self, pending_);
      discarding_ = false;
      pending_.clear();
    }
  }

  void queue(std::shared_ptr<const std::string> line) {
    if (!open_) return;
    queued_ += line->size();
    out_.push_back(std::move(line));
    if (!inFlight_.empty() || writePosted_) return;
    // Written once the current handler is done, so the events of one frame
    // (request, journal lines, reply) leave in one system call.
    writePosted_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->writePosted_ = false;
      self->write();
    });
  }

  void write() {
    if (!open_ || !inFlight_.empty()) return;
    if (out_.empty()) {
      settle();
      return;
    }
    // Everything queued goes in one gathered write: one system call for a
    // burst of events rather than one each.
    buffers_.clear();
    while (!out_.empty() && inFlight_.size() < 64) {
      inFlight_.push_back(std::move(out_.front()));
      out_.pop_front();
      buffers_.push_back(asio::buffer(*inFlight_.back()));
    }
    asio::async_write(
        socket_, buffers_,
        [self = shared_from_this()](const ErrorCode& ec, std::size_t) { self->written(ec); });
  }

  void written(const ErrorCode& ec) {
    for (const auto& line : inFlight_) queued_ -= line->size();
    inFlight_.clear();
    if (!open_) return;
    if (ec) {
      gone();
      return;
    }
    if (skipped_ > 0 && queued_ < ControlServer::kBacklog / 2) {
      const std::string note =
          "{\"event\":\"skipped\",\"count\":" + std::to_string(skipped_) + "}\n";
      skipped_ = 0;
      out_.push_back(std::make_shared<const std::string>(note));
      queued_ += note.size();
    }
    write();
    read();
  }

  // Nothing left to write: run what waited for it, and close a connection
  // whose client has ended.
  void settle() {
    flushed();
    if (ended_) gone();
  }

  void flushed() {
    auto callbacks = std::move(afterFlush_);
    afterFlush_.clear();
    for (auto& f : callbacks) asio::post(socket_.get_executor(), std::move(f));
  }

  // The client went away (or its socket failed).
  void gone() {
    if (!open_) return;
    shut();
    flushed();  // a quit asked for just before leaving still happens
    if (server_) server_->forget(shared_from_this());
  }

  // Closes the socket; pending operations complete with an error and hold
  // the connection until then. Lines not yet handed to a write are dropped.
  void shut() {
    open_ = false;
    ErrorCode ignored;
    socket_.shutdown(Socket::shutdown_both, ignored);
    socket_.close(ignored);
    for (const auto& line : out_) queued_ -= line->size();
    out_.clear();
  }

  Socket socket_;
  ControlRequests* control_;
  ControlServer* server_;
  std::array<char, 4096> buf_{};
  std::string pending_;
  bool discarding_ = false;
  std::deque<std::shared_ptr<const std::string>> out_;        // not yet written
  std::vector<std::shared_ptr<const std::string>> inFlight_;  // the current write's lines
  std::vector<asio::const_buffer> buffers_;
  std::size_t queued_ = 0;  // bytes in out_ and inFlight_
  std::size_t skipped_ = 0;
  bool writePosted_ = false;
  bool reading_ = false;
  bool open_ = true;
  bool ended_ = false;    // the client sends nothing more
  bool closing_ = false;  // we close it once what it was told has left
  std::vector<std::function<void()>> afterFlush_;
};

ControlServer::ControlServer(asio::io_context& io, ControlRequests& control)
    : io_(io), control_(control) {}

ControlServer::~ControlServer() {
  close();
}

std::string ControlServer::listen(std::string_view address, std::string& error) {
  const auto where = parseListenAddress(
      address, control_.needsToken() ? Reach::anyExplicit : Reach::loopbackOnly, error);
  if (!where) return {};
  if (!where->localPath.empty() && !prepareLocalPath(where->localPath, error)) return {};

  auto l = std::make_unique<Listener>(io_);
  ErrorCode ec;
  l->acceptor.open(where->endpoint.protocol(), ec);
  if (!ec && where->localPath.empty()) {
    l->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  }
  if (!ec) l->acceptor.bind(where->endpoint, ec);
  if (!ec) {
    l->localPath = where->localPath;
    l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    error = "cannot listen on " + std::string(address) + ": " + ec.message();
    if (!l->localPath.empty()) removeLocalPath(l->localPath);
    return {};
  }
  const std::string bound = where->localPath.empty()
                                ? describeTcp(l->acceptor.local_endpoint(), where->host)
                                : where->localPath;
  accept(*l);
  listeners_.push_back(std::move(l));
  return bound;
}

void ControlServer::accept(Listener& l) {
  l.acceptor.async_accept(
      [this, &l](const ErrorCode& ec, asio::generic::stream_protocol::socket socket) {
        if (ec == asio::error::operation_aborted) return;  // closed: touch nothing
        if (ec) {
          l.retry.expires_after(kAcceptRetry);
          l.retry.async_wait([this, &l](const ErrorCode& e) {
            if (!e) accept(l);
          });
          return;
        }
        ErrorCode peerError;
        const auto peer = socket.remote_endpoint(peerError);
        auto c = std::make_shared<ControlConnection>(std::move(socket), control_, *this);
        // Without a token every listener is on this machine anyway.
        c->trusted = !control_.needsToken() || (!peerError && isLocalPeer(peer));
        connections_.insert(c);
        c->start();
        accept(l);
      });
}

void ControlServer::close() {
  for (auto& l : listeners_) {
    ErrorCode ignored;
    l->acceptor.close(ignored);
    if (!l->localPath.empty()) removeLocalPath(l->localPath);
  }
  // Pending accepts end with operation_aborted and touch nothing then.
  listeners_.clear();
  for (const auto& c : connections_) c->close();
  connections_.clear();
}

}  // namespace krv
