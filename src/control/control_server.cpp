#include "control/control_server.h"

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <functional>

#include "net/asio.h"
#include "net/outbox.h"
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

  // An answer is never dropped, and never waits behind events of a client
  // that has fallen behind: those are dropped for it, counted where they
  // stood.
  void sendResponse(std::shared_ptr<const std::string> line) override {
    if (behind_) catchUp(true);
    queue({std::move(line), false});
  }

  // Once kBacklog waits unsent, the client is behind: every event is
  // dropped and counted until half of that has left, then one `skipped`
  // note says how many, where they would have been, and events go on.
  void sendEvent(std::shared_ptr<const std::string> line) override {
    if (ended_) return;  // a client that has said all it will gets its answers only
    if (!behind_ && out_.queued() >= ControlServer::kBacklog) behind_ = true;
    if (behind_) {
      if (out_.queued() > ControlServer::kBacklog / 2) {
        ++skipped_;  // the printer goes on without this client
        return;
      }
      catchUp(false);
    }
    queue({std::move(line), true});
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
  // in.

  bool idle() const { return out_.idle(); }
  bool holdsLine() const { return in_.find('\n') != std::string::npos; }

  // Requests are read while fewer than kBacklog bytes of answers wait;
  // events waiting never hold a request up.
  void read() {
    if (!open_ || reading_) return;
    takeLines();
    if (!open_ || ended_ || closing_ || out_.answers() >= ControlServer::kBacklog) return;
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
          self->in_.append(self->buf_.data(), n);
          self->read();
        });
  }

  // The client closed its side (or all of it): what it asked for before is
  // still answered, then the connection closes. An unfinished last line is
  // dropped.
  void ended() {
    ended_ = true;
    takeLines();
    if (idle() && !holdsLine()) gone();
  }

  // Carries out the whole lines read so far, each in turn, until answers
  // fill the backlog; the rest waits in `in_` until they have left.
  void takeLines() {
    const auto self = shared_from_this();
    std::size_t used = 0;
    while (open_ && control_ && !closing_ && out_.answers() < ControlServer::kBacklog) {
      const std::size_t nl = in_.find('\n', used);
      if (discarding_) {
        if (nl == std::string::npos) {
          used = in_.size();
          break;
        }
        discarding_ = false;
        used = nl + 1;
        continue;
      }
      const std::size_t length = (nl == std::string::npos ? in_.size() : nl) - used;
      if (length > ControlServer::kMaxLine) {
        sendResponse(
            std::make_shared<const std::string>(control_->tooLongAnswer(ControlServer::kMaxLine)));
        discarding_ = nl == std::string::npos;
        used = discarding_ ? in_.size() : nl + 1;
        continue;
      }
      if (nl == std::string::npos) break;  // the rest of the line is still to come
      const std::string_view line = std::string_view(in_).substr(used, length);
      used = nl + 1;
      control_->request(self, line);
    }
    in_.erase(0, used);
  }

  // Ends a client's being behind: the events still waiting are dropped too
  // when an answer must not wait behind them, and the note of what it
  // missed takes the place of the first of them.
  void catchUp(bool dropWaiting) {
    if (!open_) return;
    std::size_t at = out_.waiting();
    if (dropWaiting) {
      const Outbox::Dropped dropped = out_.dropEvents();
      skipped_ += dropped.count;
      at = dropped.at;
    }
    auto note = std::make_shared<const std::string>(
        "{\"event\":\"skipped\",\"count\":" + std::to_string(skipped_) + "}\n");
    skipped_ = 0;
    behind_ = false;
    out_.insert(at, {std::move(note), false});
    post();
  }

  void queue(Outbox::Piece piece) {
    if (!open_) return;
    out_.push(std::move(piece));
    post();
  }

  void post() {
    out_.post(socket_.get_executor(), [self = shared_from_this()] { self->write(); });
  }

  void write() {
    if (!open_ || out_.writing()) return;
    if (out_.waiting() == 0) {
      settle();
      return;
    }
    out_.write(socket_, [self = shared_from_this()](const ErrorCode& ec) { self->written(ec); });
  }

  void written(const ErrorCode& ec) {
    if (!open_) return;
    if (ec) {
      gone();
      return;
    }
    if (behind_ && out_.queued() <= ControlServer::kBacklog / 2) catchUp(false);
    read();  // lines held while answers filled the backlog, then more
    write();
  }

  // Nothing left to write: run what waited for it, and close a connection
  // whose client has ended and whose every whole line is answered.
  void settle() {
    flushed();
    if (ended_ && !holdsLine()) gone();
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
    out_.clear();
  }

  Socket socket_;
  ControlRequests* control_;
  ControlServer* server_;
  std::array<char, 4096> buf_{};
  std::string in_;  // read, not yet taken as requests
  bool discarding_ = false;
  Outbox out_;
  std::size_t skipped_ = 0;  // events dropped since the client fell behind
  bool behind_ = false;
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
  l.acceptor.async_accept([this, &l](const ErrorCode& ec,
                                     asio::generic::stream_protocol::socket socket) {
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
    // What the system holds beyond the backlog is bounded too, so an
    // answer or a skipped note never waits behind megabytes it took
    // earlier for a client that reads slowly.
    ErrorCode ignored;
    socket.set_option(asio::socket_base::send_buffer_size(ControlServer::kSystemBuffer), ignored);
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
