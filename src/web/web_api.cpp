/*
 * Turns a whole HTTP request into an answer or an event stream, without touching a socket. handle
 * splits the target and picks a branch by prefix: /api/ leads to the control channel, /view/ to
 * the page source, and the rest is looked up among the built-in files. The first two must pass
 * admitted, save /view/texts; admitted sends its refusal itself, so the caller just stops. A
 * control request travels as a JSON line with a peer that the exchange keeps alive, and the peer
 * turns the channel's line back into HTTP. Open page streams are held weakly in pages_.
 */
#include "web/web_api.h"

#include <algorithm>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <nlohmann/json.hpp>

#include "control/control.h"
#include "control/requests.h"
#include "web/assets.h"
#include "web/http_status.h"
#include "web/openapi.h"

namespace krv {

namespace {

namespace http = boost::beast::http;
using json = nlohmann::json;

std::string dump(const json& j) {
  return jsonText(j);
}

std::shared_ptr<const std::string> shared(std::string text) {
  return sharedText(std::move(text));
}

// An error in the channel's own shape, for what the channel never sees.
WebAnswer failure(unsigned status, std::string_view code, std::string_view message) {
  WebAnswer a;
  a.status = status;
  a.body = shared(dump(json{{"ok", false}, {"code", code}, {"error", message}}) + "\n");
  a.headers.push_back("Cache-Control: no-store");
  // HTTP has a 401 name the scheme the client should use.
  if (status == 401) a.headers.push_back("WWW-Authenticate: Bearer");
  return a;
}

WebAnswer notFound() {
  return failure(404, "unknown_request", "no such page or request");
}

WebAnswer methodNotAllowed(std::string_view allowed) {
  WebAnswer a = failure(405, "bad_request", "this address takes " + std::string(allowed));
  // A 405 has to list the methods that would work, so `allowed` is written as a header value, such
  // as "GET, POST".
  a.headers.push_back("Allow: " + std::string(allowed));
  return a;
}

// -1 marks a character that is no hex digit; percentDecoded tests for it before it does the sum.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Cannot fail on bad input: a % without two hex digits after it stays as it is. "a%2Fb+c" gives
// "a/b c", and "5%" stays "5%". The result may hold bytes that are not UTF-8, which jsonText copes
// with.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
               hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      // With the loop's own ++i, this passes the % and both digits.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits first and decodes after, so an encoded & or = stays inside its name or value. emplace
// keeps the first of a repeated name: "a=1&a=2&b" gives a = "1" and b = "".
PageSource::Query queryMap(std::string_view query) {
  PageSource::Query out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (!pair.empty()) {
      out.emplace(percentDecoded(pair.substr(0, eq)), eq == std::string_view::npos
                                                          ? std::string()
                                                          : percentDecoded(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// A query's value as the JSON a field of that type takes: a number for an
// integer that reads as one; anything else stays text, so the channel
// says what is wrong with it.
json fieldValue(const RequestField& field, const std::string& text) {
  if (field.type == "integer") {
    try {
      std::size_t used = 0;
      // stoll stops at the first character it can't use, so "12x" reads 12 with used = 2 of 3 and
      // stays text. It throws on no digits or on overflow, and then the text is kept as well.
      const long long n = std::stoll(text, &used);
      if (used == text.size()) return n;
    } catch (const std::exception&) {
    }
  }
  if (field.type == "boolean" && (text == "true" || text == "false")) return text == "true";
  return text;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A POST body as a channel line: its fields and the request's name, put
// last so it is the one that counts. Nothing is parsed here: the channel
// reads the line itself, bounding its nesting, and says what is wrong with
// a body that is not one object.
std::string withName(std::string_view body, std::string_view name) {
  // The name comes from the path, so it is written through dump: a quote in it is escaped and
  // can't end the string early.
  const std::string named = "\"request\":" + dump(json(std::string(name)));
  body = trimmed(body);
  if (body.empty()) return "{" + named + "}";
  // Passed on unchanged, so that the channel refuses it in its own words. Otherwise the name goes
  // in before the last brace: {"id":1} for status becomes {"id":1,"request":"status"}.
  if (body.size() < 2 || body.front() != '{' || body.back() != '}') return std::string(body);
  const std::string_view inside = trimmed(body.substr(1, body.size() - 2));
  return inside.empty() ? "{" + named + "}" : "{" + std::string(inside) + "," + named + "}";
}

// Host: an address of this machine, as a page opened from it names it. A
// page of some other site whose name was made to point here (DNS
// rebinding) names its own host instead.
bool loopbackHost(std::string_view host) {
  // The IPv6 form is tested first, as cutting at the last colon would split the address itself.
  // After the bracket only a port may follow.
  if (host.starts_with("[::1]")) return host.size() == 5 || host[5] == ':';
  const std::string_view name = host.substr(0, host.rfind(':'));
  return name == "localhost" || name.starts_with("127.");
}

// A control peer for one HTTP request: the channel's one answer becomes
// the HTTP answer, with the status its code calls for.
class RequestPeer : public ControlPeer {
 public:
  explicit RequestPeer(std::shared_ptr<WebExchange> exchange) : exchange_(std::move(exchange)) {}

  void sendResponse(std::shared_ptr<const std::string> line) override {
    // The exchange takes one answer, so a later one is dropped.
    if (answered_) return;
    answered_ = true;
    WebAnswer a;
    // The status is read before the next line moves the text away.
    a.status = httpStatus(*line);
    a.body = std::move(line);
    a.headers.push_back("Cache-Control: no-store");
    if (a.status == 401) a.headers.push_back("WWW-Authenticate: Bearer");
    exchange_->answer(std::move(a));
  }
  void sendEvent(std::shared_ptr<const std::string>) override {}
  // Closed as soon as it has answered, even if the connection lives on for further requests.
  bool isOpen() const override { return !answered_ && exchange_->isOpen(); }
  void afterFlush(std::function<void()> then) override { exchange_->afterAnswer(std::move(then)); }
  void end() override { exchange_->end(); }

 private:
  std::shared_ptr<WebExchange> exchange_;
  bool answered_ = false;
};

// A control peer for GET /api/events: the subscription's answer starts the
// stream (or, refused, is the HTTP answer), then every event is one
// Server-Sent Event.
class StreamPeer : public ControlPeer {
 public:
  explicit StreamPeer(std::shared_ptr<WebExchange> exchange) : exchange_(std::move(exchange)) {}

  void sendResponse(std::shared_ptr<const std::string> line) override {
    // Only the first response decides between stream and refusal.
    if (started_) return;
    started_ = true;
    const unsigned status = httpStatus(*line);
    if (status == 200) {
      streaming_ = true;
      exchange_->startEvents();
      return;
    }
    WebAnswer a;
    a.status = status;
    a.body = std::move(line);
    exchange_->answer(std::move(a));
  }
  void sendEvent(std::shared_ptr<const std::string> line) override {
    // Events that come before the subscription is accepted, or after it is refused, are dropped:
    // there is no stream to carry them.
    if (streaming_) exchange_->event(shared(sseEvent(*line)));
  }
  bool isOpen() const override { return exchange_->isOpen(); }
  void afterFlush(std::function<void()> then) override { exchange_->afterAnswer(std::move(then)); }
  void end() override { exchange_->end(); }

 private:
  std::shared_ptr<WebExchange> exchange_;
  bool started_ = false;
  bool streaming_ = false;
};

}  // namespace

std::string jsonText(const json& j) {
  // Compact, so the result is a single line: dump escapes line feeds inside strings. The replace
  // handler puts U+FFFD for bytes that are not UTF-8, where the default would throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::shared_ptr<const std::string> sharedText(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

std::optional<json> bodyObject(std::string_view text) {
  constexpr int kMaxDepth = 64;  // as the control channel's
  bool deep = false;
  json parsed = json::parse(
      text,
      [&deep](int depth, json::parse_event_t event, json&) {
        // The outermost object starts at depth 0, so 64 levels (0 to 63) pass and the 65th is
        // refused.
        if (depth >= kMaxDepth && (event == json::parse_event_t::object_start ||
                                   event == json::parse_event_t::array_start)) {
          // Returning false only discards that value while the parse goes on. The flag remembers
          // it; without it, a body nested too deep would come back as an object with a piece
          // missing.
          deep = true;
          return false;
        }
        return !deep;
      },
      false);
  // With exceptions off, text that is not JSON gives a discarded value, which is no object either.
  if (deep || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::string sseFrame(std::string_view name, std::string_view data) {
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.remove_suffix(1);
  std::string out;
  // 16 is the fixed text: 7 for "event: ", 7 for the line feed and "data: ", 2 for the closing
  // blank line.
  out.reserve(data.size() + name.size() + 16);
  out += "event: ";
  out += name;
  out += "\ndata: ";
  out += data;
  out += "\n\n";
  return out;
}

std::string sseEvent(std::string_view line) {
  // Event lines start {"event":"NAME", written so by the channel.
  constexpr std::string_view kHead = "{\"event\":\"";
  // The type a browser's EventSource assumes for unnamed events, used when the line does not start
  // as expected.
  std::string_view name = "message";
  if (line.starts_with(kHead)) {
    const std::size_t end = line.find('"', kHead.size());
    if (end != std::string_view::npos) name = line.substr(kHead.size(), end - kHead.size());
  }
  return sseFrame(name, line);
}

std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  const PageSource::Query all = queryMap(query);
  const auto it = all.find(name);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

WebApi::WebApi(Control& control, PageSource* page)
    : control_(control), page_(page), openApi_(shared(openApiDocument())) {
  for (const WebAsset& asset : webAssets()) {
    // The map's keys are views into the asset table and Served points at its entries, so the table
    // must outlive this object. The bytes are copied once here, then shared by each answer that
    // sends them.
    files_.emplace(asset.path, Served{&asset, shared(std::string(asset.bytes))});
  }
  if (page_) {
    // The callback holds a bare this, which is why the destructor has to unset it.
    page_->setEvents([this](std::shared_ptr<const std::string> event) { pageEvent(event); });
  }
}

WebApi::~WebApi() {
  if (page_) page_->setEvents({});
}

WebAnswer WebApi::headersTooLarge(std::size_t limit) {
  WebAnswer a = failure(431, "bad_request",
                        "request line and headers longer than " + std::to_string(limit) + " bytes");
  // The request was not read to its end, so what follows on the connection can't be taken for a
  // new request.
  a.close = true;
  return a;
}

WebAnswer WebApi::bodyTooLarge(std::size_t limit) {
  WebAnswer a;
  a.status = 413;
  // What the channel answers for a line over its limit.
  a.body = shared(Control::tooLong(limit));
  a.close = true;
  return a;
}

WebAnswer WebApi::malformed(std::string_view why) {
  WebAnswer a = failure(400, "bad_request", "malformed HTTP request: " + std::string(why));
  a.close = true;
  return a;
}

WebAnswer WebApi::busy() {
  WebAnswer a = failure(503, "failed", "too many connections; try again shortly");
  a.headers.push_back("Retry-After: 1");
  a.close = true;
  return a;
}

// The query is cut off before anything is matched, so "/?x=1" still finds the page. The path is
// not percent-decoded: it must match as sent.
void WebApi::handle(const HttpRequest& request, bool local,
                    const std::shared_ptr<WebExchange>& exchange) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);

  if (path.starts_with("/api/")) {
    if (admitted(request, local, *exchange)) api(request, path.substr(5), query, exchange);
    return;
  }
  if (path.starts_with("/view/")) {
    if (!page_) {
      exchange->answer(notFound());
    } else if (path == "/view/texts" || admitted(request, local, *exchange)) {
      // The page's words are the same for everyone: it needs them to ask
      // for the token.
      view(request, path.substr(6), query, exchange);
    }
    return;
  }
  // The page's own files: the same for every client, nothing to guard.
  if (request.method() != http::verb::get) {
    exchange->answer(methodNotAllowed("GET"));
    return;
  }
  const auto file = files_.find(path == "/" ? "/index.html" : path);
  if (file == files_.end()) {
    exchange->answer(notFound());
    return;
  }
  const WebAsset* asset = file->second.asset;
  WebAnswer a;
  a.contentType = std::string(asset->contentType);
  // no-cache lets a browser store the file but makes it ask each time, which the ETag below keeps
  // cheap.
  a.headers.push_back("Cache-Control: no-cache");
  a.headers.push_back("ETag: \"" + std::string(asset->tag) + "\"");
  const auto seen = request.find(http::field::if_none_match);
  // The header may hold several tags, or one marked weak with W/, so the tag is searched for
  // anywhere in it. On a match the 304 goes without a body.
  if (seen != request.end() &&
      std::string_view(seen->value().data(), seen->value().size()).find(asset->tag) !=
          std::string_view::npos) {
    a.status = 304;
  } else {
    a.body = file->second.body;
  }
  exchange->answer(std::move(a));
}

// Either returns true having sent nothing, or sends the 401 itself and returns false; the caller
// must not answer again.
bool WebApi::admitted(const HttpRequest& request, bool local, WebExchange& exchange) {
  const auto field = [&](http::field f) {
    const auto it = request.find(f);
    return it == request.end() ? std::string_view()
                               : std::string_view(it->value().data(), it->value().size());
  };
  const std::string_view authorization = field(http::field::authorization);
  if (!authorization.empty()) {
    constexpr std::string_view kBearer = "Bearer ";
    // The right token is enough by itself: Host and Origin are not looked at then.
    if (control_.needsToken() && authorization.starts_with(kBearer) &&
        control_.acceptsToken(authorization.substr(kBearer.size()))) {
      return true;
    }
    // A wrong token is refused even from this machine, as on the channel.
    if (control_.needsToken()) {
      exchange.answer(failure(401, "unauthorized", "wrong token"));
      return false;
    }
  }
  if (control_.needsToken() && !local) {
    exchange.answer(failure(401, "unauthorized",
                            "a client on another machine must send the token "
                            "(Authorization: Bearer TOKEN)"));
    return false;
  }
  // Trusted for being on this machine: then the request must come from a
  // page of this server, not from a site the browser has open.
  const std::string_view host = field(http::field::host);
  const std::string_view origin = field(http::field::origin);
  if (!loopbackHost(host) || (!origin.empty() && origin != "http://" + std::string(host))) {
    exchange.answer(failure(401, "unauthorized",
                            "a request from a page of another site (Host or Origin is not this "
                            "server's loopback address); send the token"));
    return false;
  }
  return true;
}

void WebApi::api(const HttpRequest& request, std::string_view name, std::string_view query,
                 const std::shared_ptr<WebExchange>& exchange) {
  const bool get = request.method() == http::verb::get;
  if (name == "openapi.json" || name == "events") {
    if (!get) {
      exchange->answer(methodNotAllowed("GET"));
      return;
    }
    if (name == "openapi.json") {
      WebAnswer a;
      a.body = openApi_;
      exchange->answer(std::move(a));
      return;
    }
    // A subscription is built as a channel client would send it. "kinds=a,,b" gives the list
    // ["a","b"] and "kinds=" an empty one, while no kinds at all leaves the field out.
    json subscribe{{"request", "subscribe"}};
    if (const auto kinds = queryValue(query, "kinds")) {
      json list = json::array();
      std::string_view rest = *kinds;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (const std::string_view kind = rest.substr(0, comma); !kind.empty()) {
          list.push_back(std::string(kind));
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      subscribe["events"] = std::move(list);
    }
    auto peer = std::make_shared<StreamPeer>(exchange);
    // Kept before the request is made: the channel holds the peer weakly, and events go on coming
    // after this function has returned.
    exchange->keep(peer);
    control_.request(peer, dump(subscribe));
    return;
  }

  const ControlRequest* known = findControlRequest(name);
  if (get) {
    // The two reads a browser or curl makes without a body.
    if (!known || (known->kind != RequestKind::status && known->kind != RequestKind::journal)) {
      // A known request that is not a read exists but needs a POST, so it gets 405 and not 404.
      exchange->answer(known ? methodNotAllowed("POST") : notFound());
      return;
    }
    json req{{"request", known->name}};
    const PageSource::Query given = queryMap(query);
    // Walks the request's own fields, not the query, so names the request does not have are
    // ignored.
    for (const RequestField& f : known->fields) {
      if (const auto it = given.find(f.name); it != given.end()) {
        req[std::string(f.name)] = fieldValue(f, it->second);
      }
    }
    control(dump(req), exchange);
    return;
  }
  if (request.method() != http::verb::post) {
    exchange->answer(methodNotAllowed(
        known && (known->kind == RequestKind::status || known->kind == RequestKind::journal)
            ? "GET, POST"
            : "POST"));
    return;
  }
  if (known && known->events) {
    exchange->answer(failure(400, "bad_request",
                             "over HTTP, events come as a stream: GET /api/events?kinds=..."));
    return;
  }
  // An unknown name is passed on too, and the channel's own answer sets the status.
  control(withName(request.body(), name), exchange);
}

void WebApi::control(std::string line, const std::shared_ptr<WebExchange>& exchange) {
  // The line is one line whatever the body held: the channel reads it whole.
  std::replace(line.begin(), line.end(), '\n', ' ');
  auto peer = std::make_shared<RequestPeer>(exchange);
  exchange->keep(peer);
  control_.request(peer, line);
}

void WebApi::view(const HttpRequest& request, std::string_view what, std::string_view query,
                  const std::shared_ptr<WebExchange>& exchange) {
  // Holds the exchange, as the source may call it long after this function has returned.
  const auto done = [exchange](WebAnswer a) {
    a.headers.push_back("Cache-Control: no-store");
    exchange->answer(std::move(a));
  };
  if (request.method() == http::verb::get) {
    if (what == "events") {
      exchange->startEvents();
      // Listed before the state is asked for, so a change made while the source is still answering
      // is not missed.
      pages_.push_back(exchange);
      // What the page shows now comes first, so it starts from there.
      page_->get("state", {}, [exchange](WebAnswer a) {
        if (a.body) exchange->event(shared(sseFrame("view", *a.body)));
      });
      return;
    }
    page_->get(what, queryMap(query), done);
    return;
  }
  if (request.method() != http::verb::post) {
    exchange->answer(methodNotAllowed("GET, POST"));
    return;
  }
  const std::string& body = request.body();
  // The parse is only a check: the source gets the body as it came. An empty one is let through.
  if (!trimmed(body).empty() && !bodyObject(body)) {
    exchange->answer(failure(400, "bad_request", "the body must be a JSON object"));
    return;
  }
  page_->post(what, body, done);
}

void WebApi::pageEvent(const std::shared_ptr<const std::string>& event) {
  // Closed streams are cleared out here, when the next event comes; nothing else removes them from
  // the list.
  std::erase_if(pages_, [](const std::weak_ptr<WebExchange>& weak) {
    const auto page = weak.lock();
    return !page || !page->isOpen();
  });
  for (const auto& weak : pages_) {
    // One text is shared by all the open pages. The lock is taken again because the list itself
    // keeps no exchange alive.
    if (const auto page = weak.lock()) page->event(event);
  }
}

}  // namespace krv
