#include "web/web_server.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "control/control.h"
#include "net/asio.h"
#include "net/outbox.h"
#include "platform/address.h"

namespace krv {

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

bool loopback(const tcp::endpoint& peer) {
  const asio::ip::address ip = peer.address();
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6()).is_loopback();
  }
  return ip.is_loopback();
}

// The headers every answer carries: the page takes nothing from anywhere
// else, and no other site may frame it.
constexpr std::string_view kCommonHeaders =
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'self'; img-src 'self' data:; frame-ancestors 'none'\r\n";

std::string head(unsigned status, const WebAnswer& a, bool close) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " ";
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  h.append(reason.data(), reason.size());
  h += "\r\n";
  if (status != 304) {
    h += "Content-Type: " + a.contentType + "\r\n";
    h += "Content-Length: " + std::to_string(a.body ? a.body->size() : 0) + "\r\n";
  }
  if (!a.fileName.empty()) {
    h += "Content-Disposition: attachment; filename=\"" + a.fileName + "\"\r\n";
  }
  for (const std::string& line : a.headers) h += line + "\r\n";
  h += kCommonHeaders;
  if (close) h += "Connection: close\r\n";
  h += "\r\n";
  return h;
}

}  // namespace

class WebConnection : public WebExchange, public std::enable_shared_from_this<WebConnection> {
 public:
  WebConnection(tcp::socket socket, WebServer& server, bool local)
      : stream_(std::move(socket)),
        server_(&server),
        limits_(server.limits()),
        local_(local),
        heartbeat_(stream_.get_executor()) {}

  void start() { readHeader(); }

  // The server closes: nothing more is reported and no callback runs.
  void close() {
    afterAnswer_.clear();
    server_ = nullptr;
    shut();
  }

  void answer(WebAnswer a) override {
    if (!open_ || !busy_) return;
    busy_ = false;
    // Let go once this handler is done: the peer may be what called.
    asio::post(stream_.get_executor(), [held = std::move(kept_)] {});
    closeAfter_ = closeAfter_ || a.close || !keepAlive_;
    queue({std::make_shared<const std::string>(head(a.status, a, closeAfter_))});
    if (a.body && !a.body->empty() && a.status != 304) queue({std::move(a.body)});
  }

  void startEvents() override {
    if (!open_ || !busy_) return;
    busy_ = false;
    streaming_ = true;
    closeAfter_ = true;
    queue(
        {std::make_shared<const std::string>("HTTP/1.1 200 OK\r\n"
                                             "Content-Type: text/event-stream\r\n"
                                             "Cache-Control: no-store\r\n"
                                             "X-Accel-Buffering: no\r\n" +
                                             std::string(kCommonHeaders) +
                                             "Connection: close\r\n"
                                             "\r\n"
                                             "retry: 2000\n\n")});
    beat();
  }

  void event(std::shared_ptr<const std::string> framed) override {
    if (!open_ || !streaming_) return;
    if (out_.queued() >= limits_.eventBacklog) {
      ++skipped_;  // behind: this client misses events, the printer goes on
      return;
    }
    queue({std::move(framed), true});
  }

  void afterAnswer(std::function<void()> then) override {
    if (!open_ || (idle() && !busy_)) {
      asio::post(stream_.get_executor(), std::move(then));
      return;
    }
    afterAnswer_.push_back(std::move(then));
  }

  void end() override {
    closeAfter_ = true;
    if (idle() && !busy_) gone();
  }

  bool isOpen() const override { return open_; }

  void keep(std::shared_ptr<void> what) override { kept_ = std::move(what); }

 private:
  bool idle() const { return out_.idle(); }

  void readHeader() {
    if (!open_) return;
    stopWatching();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.header));
    parser_->body_limit(limits_.body);
    stream_.expires_after(limits_.headerTime);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                              self->headerRead(ec);
                            });
  }

  void headerRead(const beast::error_code& ec) {
    if (!open_) return;
    if (ec) {
      failed(ec);
      return;
    }
    if (parser_->is_done()) {
      handle();
      return;
    }
    // curl and others wait for this before sending a body of some size.
    const auto expect = parser_->get().find(http::field::expect);
    if (expect != parser_->get().end() && beast::iequals(expect->value(), "100-continue")) {
      auto line = std::make_shared<const std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      asio::async_write(stream_, asio::buffer(*line),
                        [self = shared_from_this(), line](const beast::error_code& e, std::size_t) {
                          if (e) {
                            self->gone();
                          } else {
                            self->readBody();
                          }
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    if (!open_) return;
    // The body has a time of its own, as long as the headers had.
    stream_.expires_after(limits_.headerTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                       if (!self->open_) return;
                       if (ec) {
                         self->failed(ec);
                       } else {
                         self->handle();
                       }
                     });
  }

  // A request that could not be read: an answer when there is one to
  // give, else the connection simply ends.
  void failed(const beast::error_code& ec) {
    busy_ = true;
    keepAlive_ = false;
    if (ec == http::error::header_limit) {
      answer(WebApi::headersTooLarge(limits_.header));
    } else if (ec == http::error::body_limit) {
      answer(WebApi::bodyTooLarge(limits_.body));
    } else if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      // Bytes that are not HTTP: the client hears why before it is closed.
      answer(WebApi::malformed(ec.message()));
    } else {
      // The client left, was too slow (the stream closed itself), or the
      // socket failed.
      busy_ = false;
      gone();
    }
  }

  void handle() {
    stream_.expires_never();
    keepAlive_ = parser_->get().keep_alive();
    busy_ = true;
    watchForLeaving();
    if (server_) server_->api().handle(parser_->get(), local_, shared_from_this());
  }

  // While an answer is pending (a wait, say) or events flow, a client that
  // closes is noticed, so nothing is kept for it. HTTP clients do not close
  // only their sending side, so the end of what they send is their leaving.
  void watchForLeaving() {
    if (watching_) return;
    watching_ = true;
    stream_.socket().async_wait(
        tcp::socket::wait_read,
        [self = shared_from_this(), round = watchRound_](const beast::error_code& ec) {
          if (round != self->watchRound_) return;  // stopped before the next read
          self->watching_ = false;
          if (ec || !self->open_) return;
          beast::error_code e;
          // Readable with nothing to read: the end. Bytes waiting are the
          // next request, read once this one is answered.
          if (self->stream_.socket().available(e) == 0 || e) self->gone();
        });
  }

  // Before the next request is read: a watch left waiting would see its
  // bytes taken by the read and take that for the end. Nothing else is
  // pending then, so cancelling stops the watch alone.
  void stopWatching() {
    if (!watching_) return;
    watching_ = false;
    ++watchRound_;
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }

  void queue(Outbox::Piece piece) {
    if (!open_) return;
    out_.push(std::move(piece));
    out_.post(stream_.get_executor(), [self = shared_from_this()] { self->write(); });
  }

  void write() {
    if (!open_ || out_.writing()) return;
    if (out_.waiting() == 0) {
      settle();
      return;
    }
    stream_.expires_after(limits_.writeTime);
    out_.write(stream_, [self = shared_from_this()](const ErrorCode& ec) { self->written(ec); });
  }

  void written(const ErrorCode& ec) {
    if (!open_) return;
    if (ec) {
      gone();
      return;
    }
    stream_.expires_never();
    if (skipped_ > 0 && out_.queued() < limits_.eventBacklog / 2) {
      const std::string note = "{\"event\":\"skipped\",\"count\":" + std::to_string(skipped_) + "}";
      skipped_ = 0;
      queue({std::make_shared<const std::string>(sseFrame("skipped", note)), true});
    }
    write();
  }

  // Nothing left to write.
  void settle() {
    if (streaming_ || busy_) return;
    auto callbacks = std::move(afterAnswer_);
    afterAnswer_.clear();
    for (auto& f : callbacks) asio::post(stream_.get_executor(), std::move(f));
    if (closeAfter_) {
      gone();
    } else {
      readHeader();
    }
  }

  void beat() {
    heartbeat_.expires_after(limits_.heartbeat);
    heartbeat_.async_wait([self = shared_from_this()](const beast::error_code& ec) {
      if (ec || !self->open_) return;
      if (self->idle()) self->queue({std::make_shared<const std::string>(":\n\n"), true});
      self->beat();
    });
  }

  void gone() {
    if (!open_) return;
    shut();
    auto callbacks = std::move(afterAnswer_);
    afterAnswer_.clear();
    for (auto& f : callbacks) asio::post(stream_.get_executor(), std::move(f));
    if (server_) server_->forget(shared_from_this());
  }

  // Closes the socket; pending operations complete with an error and hold
  // the connection until then.
  void shut() {
    open_ = false;
    heartbeat_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    out_.clear();
    asio::post(stream_.get_executor(), [held = std::move(kept_)] {});
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  WebServer* server_;
  const WebLimits& limits_;
  bool local_;
  bool open_ = true;
  bool busy_ = false;  // a request is read and its answer not yet given
  bool keepAlive_ = true;
  bool closeAfter_ = false;
  bool streaming_ = false;
  bool watching_ = false;
  unsigned watchRound_ = 0;
  Outbox out_;
  std::size_t skipped_ = 0;
  asio::steady_timer heartbeat_;
  std::vector<std::function<void()>> afterAnswer_;
  std::shared_ptr<void> kept_;  // the channel's peer for the request being answered
};

WebServer::WebServer(asio::io_context& io, Control& control, PageSource* page, WebLimits limits)
    : io_(io), control_(control), limits_(limits), api_(control, page), acceptor_(io), retry_(io) {}

WebServer::~WebServer() {
  close();
}

std::string WebServer::listen(std::string_view address, std::string& error) {
  const auto where = parseListenAddress(
      address, control_.needsToken() ? Reach::anyExplicit : Reach::loopbackOnly, error);
  if (!where) return {};
  if (!where->localPath.empty()) {
    error = "takes HOST:PORT, not a socket path";
    return {};
  }
  tcp::endpoint endpoint;
  std::memcpy(endpoint.data(), where->endpoint.data(),
              std::min(where->endpoint.size(), endpoint.capacity()));
  ErrorCode ec;
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + std::string(address) + ": " + ec.message();
    ErrorCode ignored;
    acceptor_.close(ignored);
    return {};
  }
  accept();
  return "http://" + where->host + ":" + std::to_string(acceptor_.local_endpoint().port()) + "/";
}

void WebServer::accept() {
  acceptor_.async_accept([this](const ErrorCode& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;  // closed: touch nothing
    if (ec) {
      // Passing trouble (out of descriptors): try again shortly, not in a tight loop.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](const ErrorCode& e) {
        if (!e) accept();
      });
      return;
    }
    if (connections_.size() >= limits_.connections) {
      refuse(std::move(socket));
    } else {
      ErrorCode peerError;
      const tcp::endpoint peer = socket.remote_endpoint(peerError);
      auto c =
          std::make_shared<WebConnection>(std::move(socket), *this, !peerError && loopback(peer));
      connections_.insert(c);
      c->start();
    }
    accept();
  });
}

// One connection too many: told so, its request read and dropped (closing
// on unread bytes would reset it before the answer is read), then closed.
void WebServer::refuse(tcp::socket socket) {
  struct Refused {
    explicit Refused(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    std::string text;
    std::array<char, 1024> sink{};
    void drain(std::shared_ptr<Refused> self) {
      stream.async_read_some(asio::buffer(sink), [self](const beast::error_code& ec, std::size_t) {
        if (!ec) self->drain(self);
      });
    }
  };
  auto r = std::make_shared<Refused>(std::move(socket));
  const WebAnswer busy = WebApi::busy();
  r->text = head(busy.status, busy, true) + *busy.body;
  r->stream.expires_after(std::chrono::seconds(2));
  asio::async_write(r->stream, asio::buffer(r->text),
                    [r](const beast::error_code& ec, std::size_t) {
                      if (ec) return;
                      beast::error_code ignored;
                      r->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                      r->drain(r);
                    });
}

void WebServer::close() {
  ErrorCode ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  for (const auto& c : connections_) c->close();
  connections_.clear();
}

}  // namespace krv
