#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/page_source.h"

namespace krv {

class Control;
struct WebAsset;

// A request's way back to its client: a connection of the web server, or a
// collector in tests and the fuzzer.
class WebExchange {
 public:
  virtual ~WebExchange() = default;
  // The one answer to the request.
  virtual void answer(WebAnswer answer) = 0;
  // The request becomes a stream of Server-Sent Events: the head goes now,
  // then each event() as it comes, until the client leaves.
  virtual void startEvents() = 0;
  // One framed event. A client that has fallen behind misses events and is
  // told how many once it has caught up, as on the control channel.
  virtual void event(std::shared_ptr<const std::string> framed) = 0;
  // Runs `then` once the answer has left, or the client is gone.
  virtual void afterAnswer(std::function<void()> then) = 0;
  // Closes once what it was told has left.
  virtual void end() = 0;
  // Keeps `what` alive as long as the request is being answered or its
  // events flow (the channel holds its peers weakly).
  virtual void keep(std::shared_ptr<void> what) = 0;
  virtual bool isOpen() const = 0;
};

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// What the web server does with a whole request, without sockets: the page's
// files, the control requests (through the one control channel, so an HTTP
// client gets exactly what a channel client gets), their events, and the
// page's view of the printer. Everything runs on the session's loop.
class WebApi {
 public:
  // `page` may be null: then there is no page, only the API.
  WebApi(Control& control, PageSource* page);
  ~WebApi();
  WebApi(const WebApi&) = delete;
  WebApi& operator=(const WebApi&) = delete;

  // `local`: the client is on this machine.
  void handle(const HttpRequest& request, bool local, const std::shared_ptr<WebExchange>& exchange);

  // Answers for requests refused before they were read whole.
  static WebAnswer headersTooLarge(std::size_t limit);
  static WebAnswer bodyTooLarge(std::size_t limit);
  static WebAnswer malformed(std::string_view why);
  static WebAnswer busy();

 private:
  bool admitted(const HttpRequest& request, bool local, WebExchange& exchange);
  void api(const HttpRequest& request, std::string_view name, std::string_view query,
           const std::shared_ptr<WebExchange>& exchange);
  void control(std::string line, const std::shared_ptr<WebExchange>& exchange);
  void view(const HttpRequest& request, std::string_view what, std::string_view query,
            const std::shared_ptr<WebExchange>& exchange);
  void pageEvent(const std::shared_ptr<const std::string>& event);

  struct Served {
    const WebAsset* asset;
    std::shared_ptr<const std::string> body;
  };

  Control& control_;
  PageSource* page_;
  std::map<std::string_view, Served, std::less<>> files_;
  std::shared_ptr<const std::string> openApi_;
  std::vector<std::weak_ptr<WebExchange>> pages_;  // open /view/events streams
};

// A control channel event line (one JSON object and its line feed) as a
// Server-Sent Event named after its "event".
std::string sseEvent(std::string_view line);
// One Server-Sent Event: its name and its data, a line of JSON.
std::string sseFrame(std::string_view name, std::string_view data);

// JSON as the server writes it: whatever bytes a client put in a path or a
// query, text that is not UTF-8 is replaced, never thrown on.
std::string jsonText(const nlohmann::json& j);
std::shared_ptr<const std::string> sharedText(std::string text);

// A request body as a JSON object, its nesting bounded as on the control
// channel; nullopt when it is not one object or is nested too deep.
std::optional<nlohmann::json> bodyObject(std::string_view text);

// The value of `name` in a query string, percent-decoded; nullopt when the
// query does not name it.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

}  // namespace krv
