#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "net/asio.h"
#include "web/web_api.h"

namespace krv {

class Control;
class PageSource;
class WebConnection;

// What a client may send and hold, whatever it does.
struct WebLimits {
  std::size_t header = 8 * 1024;  // the request line and headers
  std::size_t body = 64 * 1024;   // as a control channel line
  // From the start of a request (or from the last answer on a kept
  // connection) to its last header, and then to its body's last byte: a
  // client that sends one byte a second is closed.
  std::chrono::milliseconds headerTime{10000};
  std::size_t connections = 64;  // the next one is answered 503 and closed
  // Events waiting unsent for one stream before further ones are skipped.
  std::size_t eventBacklog = 512 * 1024;
  // An answer or an event that the client does not take in this long
  // closes its connection.
  std::chrono::milliseconds writeTime{60000};
  // A comment on a quiet stream, so a client that went away is noticed.
  std::chrono::milliseconds heartbeat{15000};
};

// The web server (--web): HTTP/1.1 on the session's loop, the page's files,
// the control requests and their events, the page's view of the printer.
// One connection object per client; an error ends its connection, never
// the server.
class WebServer {
 public:
  WebServer(asio::io_context& io, Control& control, PageSource* page, WebLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens at "HOST:PORT" or "PORT" (127.0.0.1), port 0 picking one; an
  // address other machines reach only when the control channel has a token.
  // Returns the page's address, "http://HOST:PORT/", or "" with `error`.
  std::string listen(std::string_view address, std::string& error);
  // Closes the listener and every connection.
  void close();
  std::size_t connections() const { return connections_.size(); }

  const WebLimits& limits() const { return limits_; }
  WebApi& api() { return api_; }
  void forget(const std::shared_ptr<WebConnection>& c) { connections_.erase(c); }

 private:
  void accept();
  void refuse(asio::ip::tcp::socket socket);

  asio::io_context& io_;
  Control& control_;
  WebLimits limits_;
  WebApi api_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::set<std::shared_ptr<WebConnection>> connections_;
};

}  // namespace krv
