/*
 * Answers JSON requests, one per line, that inspect and steer the simulated printer, and sends
 * events to the clients that subscribed. request() parses a line, checks the token, and has
 * handle() pick the code for it; the printer itself is reached through target_. In the other
 * direction journalLine(), frameIn(), frameOut() and the calls after them record what happened,
 * finish the waits it satisfies, and publish it. Waits, snapshots, counters and subscribers are
 * shared by both directions without a lock, so calls must come from the thread that runs io_.
 */
#include "control/control.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>

#include "control/control_server.h"
#include "control/memory_json.h"
#include "control/requests.h"
#include "journal/format.h"
#include "link/protocol.h"
#include "link/trace.h"

namespace krv {

// The compiled form of a wait's pattern. A wait without one is matched as plain text by
// lineMatches().
struct Control::Pattern {
  std::regex regex;
};

namespace {

using json = nlohmann::json;

constexpr std::int64_t kDefaultWaitMs = 10000;
constexpr std::int64_t kMaxWaitMs = 3600 * 1000;
constexpr std::int64_t kDefaultJournalMax = 1000;
constexpr std::int64_t kMaxJournalMax = 10000;
constexpr std::size_t kMaxPattern = 1000;
// std::regex recurses once per character in the worst case; trace lines of a
// long run of garbage can be very long, so a pattern sees at most this much.
constexpr std::size_t kRegexReach = 2000;
// Named copies of the memory a suite may keep: each is a few hundred bytes.
constexpr std::size_t kMaxSnapshots = 1000;
constexpr std::size_t kMaxSnapshotName = 100;
// Requests are flat objects, a loaded memory three levels deep. Copying,
// comparing or writing out a JSON value recurses once per level, so a line
// nested deeper than this is refused as it is read, before anything walks
// it: 64 levels take a few kilobytes of stack on any thread.
constexpr int kMaxDepth = 64;

struct EventName {
  const char* name;
  EventKind kind;
};
// The kinds are or-ed into a peer's `events` mask, so no two may share a bit. A subscription
// without a list takes all of this table.
constexpr EventName kEvents[] = {
    {"journal", EventKind::journal}, {"frame", EventKind::frame},
    {"fault", EventKind::fault},     {"check", EventKind::check},
    {"error", EventKind::error},     {"difference", EventKind::difference}};

// A request that cannot be carried out as written; becomes an error answer.
struct BadRequest {
  std::string code;
  std::string message;
};

// Marked noreturn because callers use a value straight after checking it with this, as in `if
// (!text) bad(...)` followed by `*text`.
[[noreturn]] void bad(std::string message) {
  throw BadRequest{"bad_request", std::move(message)};
}

std::shared_ptr<const std::string> toLine(const json& j) {
  // Compact output escapes line breaks inside strings, so the newline added below is the only one
  // and ends the answer. Bytes that are not UTF-8, which an exception's text may contain, are
  // replaced; with the default handler dump() would throw.
  auto text = std::make_shared<std::string>(j.dump(-1, ' ', false, json::error_handler_t::replace));
  text->push_back('\n');
  return text;
}

json errorAnswer(std::string_view code, std::string_view message) {
  return json{{"ok", false}, {"code", code}, {"error", message}};
}

// Null means the key is absent; a key holding JSON null gives a pointer to that null. The pointer
// leads into `req` and is valid only as long as it is.
const json* field(const json& req, const char* key) {
  const auto it = req.find(key);
  return it == req.end() ? nullptr : &*it;
}

// An absent key is left to the caller to judge, but a value of another type, null included, is
// refused here.
std::optional<std::string> optString(const json& req, const char* key) {
  const json* v = field(req, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) bad(std::string("'") + key + "' must be a string");
  return v->get<std::string>();
}

// Both bounds are inclusive. A number written with a fraction or exponent, such as 5.0, is not an
// integer to the parser and is refused.
std::optional<std::int64_t> optInteger(const json& req, const char* key, std::int64_t min,
                                       std::int64_t max) {
  const json* v = field(req, key);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) bad(std::string("'") + key + "' must be an integer");
  // Unsigned values above the signed range are out of range too.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
    // Read as signed, 18446744073709551615 would become -1, which the clock's offset range would
    // accept.
    bad(std::string("'") + key + "' is out of range");
  }
  const auto n = v->get<std::int64_t>();
  if (n < min || n > max) bad(std::string("'") + key + "' is out of range");
  return n;
}

// The fallback stands in only for an absent action; an unknown one is refused even then. With an
// empty fallback the action is required.
std::string action(const json& req, std::initializer_list<std::string_view> allowed,
                   std::string fallback = {}) {
  const auto a = optString(req, "action");
  if (!a && !fallback.empty()) return fallback;
  if (!a) bad("'action' is missing");
  if (std::find(allowed.begin(), allowed.end(), *a) == allowed.end()) {
    std::string list;
    for (std::string_view s : allowed) list += (list.empty() ? "" : ", ") + std::string(s);
    bad("unknown action '" + *a + "' (expected " + list + ")");
  }
  return *a;
}

// An event line written directly: events go out for every frame, and a
// JSON object tree for each would cost more than the frame itself. Texts
// are UTF-8 already (journal lines are converted, traces are ASCII).
class EventLine {
 public:
  // The event name and the keys are written without escaping, so they must be plain words from the
  // code; only values go through the escaping in add().
  explicit EventLine(std::string_view name) {
    text_.reserve(160);
    text_ += "{\"event\":\"";
    text_ += name;
    text_ += '"';
  }
  EventLine& add(std::string_view key, std::string_view value) {
    text_ += ",\"";
    text_ += key;
    text_ += "\":\"";
    for (const char c : value) {
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        text_ += "\\u00";
        text_ += hexDigit(static_cast<unsigned char>(c) >> 4);
        text_ += hexDigit(static_cast<unsigned char>(c));
      } else {
        text_ += c;
      }
    }
    text_ += '"';
    return *this;
  }
  EventLine& add(std::string_view key, std::uint64_t n) {
    text_ += ",\"";
    text_ += key;
    text_ += "\":";
    text_ += std::to_string(n);
    return *this;
  }
  // Moves the text out, so the object is spent afterwards. The result is shared and constant,
  // which lets publish() give one copy to all its receivers.
  std::shared_ptr<const std::string> done() {
    text_ += "}\n";
    return std::make_shared<const std::string>(std::move(text_));
  }

 private:
  std::string text_;
};

// Thrown from inside the parser's callback to abandon the parse at once; request() turns it into
// an answer.
struct TooDeep {};

// The line as JSON, its nesting bounded; throws json::parse_error or TooDeep.
json parseRequest(std::string_view line) {
  return json::parse(line, [](int depth, json::parse_event_t event, json&) {
    // The outermost value starts at depth 0, so depths 0 to 63 make the 64 levels allowed and a
    // bracket opening at depth 64 is the first one refused.
    if (depth >= kMaxDepth &&
        (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)) {
      throw TooDeep{};
    }
    return true;
  });
}

// Where a line stops being UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), or npos.
std::size_t notUtf8At(std::string_view text) {
  // Each round reads one character: `b` is its first byte and `n` the number of bytes that must
  // follow. The position returned is that of the first byte, even when a later one is wrong.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // what the second byte may be
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      // The second byte's range shuts out what the first byte alone cannot: after E0 a byte below
      // A0 would be an overlong form, and ED A0 80 would be the surrogate U+D800.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // The bytes 80 to BF can only continue a character, C0 and C1 could only start overlong
      // forms, and F5 and above would pass U+10FFFF.
      return i;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      // The text ends inside a character.
      if (i + k >= text.size()) return i;
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return i;
    }
    i += n + 1;
  }
  return std::string_view::npos;
}

// What is wrong with a line that is not JSON, said for its sender. The
// parser's position is where it gave up, which may be past the first wrong
// byte, so it is given as a bound.
std::string notJson(std::string_view line, const json::parse_error& e) {
  // Looked for first, since a wrong encoding also stops the parser and its message would then hide
  // the real cause. One is added because the parser counts bytes from 1 while notUtf8At() counts
  // from 0.
  if (const std::size_t at = notUtf8At(line); at != std::string_view::npos) {
    return "the line is not UTF-8 (byte " + std::to_string(at + 1) + ")";
  }
  // The parser counts the end of input as a byte of its own: `{"a":1` has six bytes and fails at
  // 7.
  if (e.byte > line.size()) return "the line ends before its JSON value does";
  return "the line is not JSON (wrong by byte " + std::to_string(e.byte) + ")";
}

// Compares every byte whatever the first difference, so the time taken
// tells nothing of how much of a guess was right.
bool sameToken(std::string_view given, std::string_view token) {
  // Needed besides the loop: "abcabc" against the token "abc" shows no differing byte, and only
  // the lengths tell them apart.
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // The remainder keeps the index inside the token when the guess is longer. It divides by the
    // token's length, so the token must not be empty; both callers check that first.
    diff |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  }
  return diff == 0;
}

// An id is echoed in every answer, the refusal of a wrong token included, so
// it is a value that costs nothing to copy.
bool validId(const json& id) {
  return id.is_string() || id.is_number() || id.is_null();
}

std::string hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(hexDigit(c >> 4));
    out.push_back(hexDigit(c));
  }
  return out;
}

}  // namespace

Control::Control(asio::io_context& io, ControlTarget& target) : io_(io), target_(target) {}

Control::~Control() {
  close();
}

std::string Control::listen(std::string_view address, std::string& error) {
  // The server is made at the first call and kept, so later calls go to the same one.
  if (!server_) server_ = std::make_unique<ControlServer>(io_, *this);
  return server_->listen(address, error);
}

void Control::close() {
  // Open waits are dropped without an answer. A cancelled timer's handler still runs, but with an
  // error code, and returns without touching this object.
  for (auto& [key, w] : waits_) w.timer->cancel();
  waits_.clear();
  if (server_) server_->close();
}

std::size_t Control::clients() const {
  return server_ ? server_->clients() : 0;
}

std::string Control::tooLong(std::size_t limit) {
  // The answer carries no id, because the line was never parsed.
  return *toLine(errorAnswer("bad_request",
                             "request longer than " + std::to_string(limit) + " bytes, ignored"));
}

// The order of the steps decides what a client learns. A parse error is held back until admitted()
// has passed the peer, and the id is checked before handle() because the answers that follow echo
// it. After that, whatever handle() throws as an exception becomes an error answer, so one bad
// request does not end the connection.
void Control::request(const std::shared_ptr<ControlPeer>& peer, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;  // blank lines are free

  json req;
  std::optional<json> refusal;
  try {
    req = parseRequest(line);
  } catch (const json::parse_error& e) {
    refusal = errorAnswer("bad_json", notJson(line, e));
  } catch (const TooDeep&) {
    refusal = errorAnswer("bad_request", "the request is nested deeper than " +
                                             std::to_string(kMaxDepth) + " levels");
  }
  // A client that has not shown the token hears nothing more of its line.
  if (refusal && !peer->trusted) req = json();
  // By now admitted() has sent its own refusal and ended the peer, so nothing more may be sent.
  if (!admitted(*peer, req)) return;
  if (refusal) {
    peer->sendResponse(toLine(*refusal));
    return;
  }
  const json* given = req.is_object() ? field(req, "id") : nullptr;
  if (given && !validId(*given)) {
    peer->sendResponse(toLine(errorAnswer("bad_request", "'id' must be a text, a number or null")));
    return;
  }
  const json id = given ? *given : json();
  // Set by requests that have sent their answer themselves or will send it later, such as quit and
  // a pending wait; the value handle() returns is then ignored.
  bool answered = false;
  json answer;
  try {
    if (!req.is_object()) bad("a request is a JSON object");
    answer = handle(peer, req, id, answered);
  } catch (const BadRequest& e) {
    answer = errorAnswer(e.code, e.message);
  } catch (const std::exception& e) {
    // Whatever the printer side raised: the client hears it, the channel stays.
    answer = errorAnswer("failed", e.what());
  }
  if (answered) return;
  // An absent id and a null id are treated alike: the answer has none.
  if (!id.is_null()) answer["id"] = id;
  peer->sendResponse(toLine(answer));
}

bool Control::acceptsToken(std::string_view given) const {
  // Without a token set, nothing is accepted here, whereas admitted() then lets every request
  // through.
  return !token_.empty() && sameToken(given, token_);
}

// Once a peer has shown the right token it stays trusted, and its later requests may leave the
// token out.
bool Control::admitted(ControlPeer& peer, const json& req) {
  if (token_.empty()) return true;
  const json* given = req.is_object() ? field(req, "token") : nullptr;
  if (given && given->is_string() && sameToken(given->get_ref<const std::string&>(), token_)) {
    peer.trusted = true;
    return true;
  }
  // Earlier trust covers only a missing token. One that is wrong, or not a string, is refused and
  // ends the connection even for a trusted peer.
  if (!given && peer.trusted) return true;
  // Only its id is echoed, so the client can tell which request it was.
  json refusal = errorAnswer("unauthorized",
                             given ? "wrong token; the connection is closed"
                                   : "a client on another machine must send the channel's token "
                                     "(\"token\" in its request); the connection is closed");
  if (const json* id = req.is_object() ? field(req, "id") : nullptr; id && validId(*id)) {
    refusal["id"] = *id;
  }
  peer.sendResponse(toLine(refusal));
  peer.end();
  return false;
}

// Returns the answer without its id, which request() adds. A case that sets `answered` must see to
// the whole answer, id included.
json Control::handle(const std::shared_ptr<ControlPeer>& peer, const json& req, const json& id,
                     bool& answered) {
  const auto name = optString(req, "request");
  if (!name) bad("'request' is missing");
  const ControlRequest* known = findControlRequest(*name);
  if (!known) throw BadRequest{"unknown_request", "unknown request '" + *name + "'"};
  switch (known->kind) {
    case RequestKind::status:
      return json{{"ok", true}, {"status", status()}};
    case RequestKind::journal:
      return journalRequest(req);
    case RequestKind::wait:
      return startWait(peer, req, id, answered);
    case RequestKind::fault:
      return faultRequest(req);
    case RequestKind::clock:
      return clockRequest(req);
    case RequestKind::debug:
      // action() has refused everything but "on" and "off", so what is not "on" here is "off". The
      // answer reports the state read back from the target.
      target_.setDebug(action(req, {"on", "off"}) == "on");
      return json{{"ok", true}, {"debug", target_.status().debug}};
    case RequestKind::save: {
      std::string path;
      // An empty string means success, and `path` then tells the client where the memory went.
      const std::string why = target_.save(path);
      if (!why.empty()) throw BadRequest{"failed", why};
      return json{{"ok", true}, {"path", path}};
    }
    case RequestKind::reset:
      target_.reset();
      return json{{"ok", true}};
    case RequestKind::quit: {
      // The answer goes out first, so the client knows it was heard.
      json answer{{"ok", true}};
      if (!id.is_null()) answer["id"] = id;
      peer->sendResponse(toLine(answer));
      answered = true;
      // The callback holds the target and not this object, so it does not depend on the Control
      // still being there when the answer has gone out; the target must be.
      ControlTarget* target = &target_;
      peer->afterFlush([target] { target->quit(); });
      return {};
    }
    case RequestKind::load:
    case RequestKind::set:
    case RequestKind::snapshot:
    case RequestKind::restore:
      return memoryRequest(*name, req);
    case RequestKind::subscribe:
      return subscribe(peer, req, true);
    case RequestKind::unsubscribe:
      return subscribe(peer, req, false);
  }
  throw BadRequest{"unknown_request", "unknown request '" + *name + "'"};
}

json Control::status() {
  // The printer's fields come from this single snapshot, so they belong to the same moment.
  const StatusSnapshot s = target_.status();
  json out;
  const FiscalMemory& m = s.memory;
  out["docState"] = m.counters[CounterSlot::docState];
  out["fiscalStatus"] = s.fiscalStatus;
  out["printerStatus"] = kPrinterStatus;
  out["docTotals"] = tableJson(m.docTotals, false);
  out["invoiceTotals"] = tableJson(m.invoiceTotals, false);
  out["creditTotals"] = tableJson(m.creditTotals, false);
  out["counters"] = tableJson(m.counters, true);
  out["faults"] = s.faults;
  out["port"] = json{{"device", s.port}, {"open", s.portOpen}};
  out["hostPort"] = json{{"address", s.hostPort}, {"connected", s.hostConnected}};
  out["memory"] = json{{"file", s.memoryFile},
                       {"changed", s.memoryChanged},
                       {"save", s.memorySave},
                       {"readOnly", s.memoryReadOnly.empty() ? json() : json(s.memoryReadOnly)}};
  out["debug"] = s.debug;
  out["clock"] = clockJson();
  // The number the next journal line will get. A client that passes it as a wait's `from` skips
  // what is already printed: with 58 here, lines up to 57 are not considered.
  out["journalNext"] = journal_.next();
  out["framesIn"] = framesIn_;
  // Serves a frame wait in the same way: given as `after`, only replies sent later than this one
  // count.
  out["framesOut"] = framesOut_;
  out["hostFindings"] = findings_;
  return out;
}

// Handles four requests that share their checks. A snapshot only reads, so it returns before the
// test for an open document. The other three build a complete new memory in `next` and load it at
// the end, so a request that fails on the way leaves the printer's memory unchanged.
json Control::memoryRequest(const std::string& r, const json& req) {
  FiscalMemory now = target_.status().memory;
  if (r == "snapshot" || r == "restore") {
    const auto name = optString(req, "name");
    if (!name || name->empty() || name->size() > kMaxSnapshotName) {
      bad("'name' must be a text of 1 to 100 characters");
    }
    if (r == "snapshot") {
      // Only a new name counts against the limit; an existing one is overwritten even when the
      // store is full.
      if (!snapshots_.contains(*name) && snapshots_.size() >= kMaxSnapshots) {
        bad("already 1000 snapshots; restore or reuse a name");
      }
      snapshots_[*name] = now;
      return json{{"ok", true}, {"name", *name}, {"memory", memoryJson(now)}};
    }
  }
  std::optional<SlotName> where;
  std::string slotName;
  std::int64_t value = 0;
  if (r == "set") {
    const auto name = optString(req, "name");
    if (!name) bad("'name' is missing");
    slotName = *name;
    const json* v = field(req, "value");
    if (!v) bad("'value' is missing");
    std::string why;
    where = findSlot(*name, why);
    if (!where) bad(why);
    if (!v->is_number_integer()) bad("'value' must be an integer");
    // 9223372036854775808, one past the largest signed value, would otherwise turn into a negative
    // amount.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX) {
      bad("'value' is out of range (a signed 64-bit value)");
    }
    value = v->get<std::int64_t>();
  }
  // A host in the middle of a document would find its document gone or
  // changed under it; the suite ends it (or resets) first. The document
  // state itself can always be set, both ways: what a suite opened with it,
  // it closes with it, and a host's document it drops as a reset would.
  const bool docStateOnly = where && isDocState(*where);
  // For load and restore `where` is empty, so they need an idle document state without exception.
  if (now.docState() != DocState::idle && !docStateOnly) {
    throw BadRequest{"document_open",
                     "a document is open (docState " +
                         std::to_string(now.counters[CounterSlot::docState]) +
                         "); close it, set docState to 0, or reset, before changing the fiscal "
                         "memory"};
  }
  FiscalMemory next;
  try {
    if (r == "load") {
      const json* memory = field(req, "memory");
      if (!memory) bad("'memory' is missing");
      next = memoryFromJson(*memory);
    } else if (r == "set") {
      next = now;
      setSlot(next, *where, value, slotName);
    } else {
      // The name was already checked at the top, so the empty fallback is not reached.
      const auto name = optString(req, "name").value_or("");
      const auto it = snapshots_.find(name);
      if (it == snapshots_.end()) bad("no snapshot named '" + name + "'");
      next = it->second;
    }
  } catch (const MemoryValueError& e) {
    bad(e.what());
  }
  target_.load(next);
  // Answers with the memory read back from the target, not with `next`, so the client sees what
  // the printer now holds.
  return json{{"ok", true}, {"memory", memoryJson(target_.status().memory)}};
}

json Control::journalRequest(const json& req) {
  const auto from = optInteger(req, "from", 1, INT64_MAX).value_or(1);
  const auto max = optInteger(req, "max", 0, kMaxJournalMax).value_or(kDefaultJournalMax);
  json lines = json::array();
  // A start beyond the end is pulled back to next(), so the loop does not run and the answer is an
  // empty list.
  std::uint64_t n = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(from), journal_.first(),
                                              journal_.next());
  for (; n < journal_.next() && lines.size() < static_cast<std::size_t>(max); ++n) {
    lines.push_back(json{{"n", n}, {"text", journal_.line(n)}});
  }
  return json{{"ok", true}, {"lines", std::move(lines)}, {"first", journal_.first()}, {"next", n}};
}

// All three actions answer with the faults now armed, so "list" needs no branch. addFault()
// reports a text it cannot use by returning the reason, and empty means it was taken.
json Control::faultRequest(const json& req) {
  const std::string a = action(req, {"add", "clear", "list"});
  if (a == "add") {
    const auto text = optString(req, "fault");
    if (!text) bad("'fault' is missing");
    const std::string why = target_.addFault(*text);
    if (!why.empty()) bad(why);
  } else if (a == "clear") {
    target_.clearFaults();
  }
  return json{{"ok", true}, {"faults", target_.status().faults}};
}

json Control::clockJson() {
  SettableClock& c = target_.clock();
  return json{{"time", formatLocalTime(c.now())}, {"frozen", c.frozen()}};
}

json Control::clockRequest(const json& req) {
  // A request without an action only reads the clock; the others change it first and answer with
  // the result.
  const std::string a = action(req, {"get", "set", "offset", "freeze", "run"}, "get");
  SettableClock& c = target_.clock();
  if (a == "set") {
    const auto text = optString(req, "time");
    if (!text) bad("'time' is missing");
    const auto t = parseLocalTime(*text);
    if (!t) bad("'time' must read YYYY-MM-DD HH:MM[:SS]");
    c.set(*t);
  } else if (a == "offset") {
    // A hundred years either way is more than any test needs.
    const auto s = optInteger(req, "seconds", -3'155'760'000, 3'155'760'000);
    // Tests whether a value was given, so a shift of 0 is accepted. The bounds above are 36525
    // days of 86400 seconds.
    if (!s) bad("'seconds' is missing");
    c.shift(*s);
  } else if (a == "freeze") {
    c.freeze();
  } else if (a == "run") {
    c.run();
  }
  return json{{"ok", true}, {"clock", clockJson()}};
}

// Without `events` the request covers all kinds; an empty list covers none and just reports the
// current ones. The mask changes only after the whole list is read, so an unknown name leaves the
// subscription as it was.
json Control::subscribe(const std::shared_ptr<ControlPeer>& peer, const json& req, bool on) {
  unsigned kinds = 0;
  if (const json* list = field(req, "events")) {
    if (!list->is_array()) bad("'events' must be a list");
    for (const json& e : *list) {
      const auto it = std::find_if(std::begin(kEvents), std::end(kEvents), [&](const EventName& n) {
        return e.is_string() && e.get<std::string>() == n.name;
      });
      if (it == std::end(kEvents)) bad("unknown event '" + e.dump() + "'");
      kinds |= static_cast<unsigned>(it->kind);
    }
  } else {
    for (const EventName& n : kEvents) kinds |= static_cast<unsigned>(n.kind);
  }
  peer->events = on ? (peer->events | kinds) : (peer->events & ~kinds);
  // Held weakly: a client that goes away drops out of the list by itself.
  const bool listed = std::any_of(subscribers_.begin(), subscribers_.end(),
                                  [&](const auto& weak) { return weak.lock() == peer; });
  // A peer is listed once, however often it subscribes. One that unsubscribes from everything
  // stays listed with an empty mask, and publish() passes over it.
  if (!listed && peer->events != 0) subscribers_.push_back(peer);
  json names = json::array();
  for (const EventName& n : kEvents) {
    if (peer->subscribed(n.kind)) names.push_back(n.name);
  }
  return json{{"ok", true}, {"events", names}};
}

// Looks first at what has already happened and registers a wait only when nothing there matches,
// so a client does not miss a line printed just before it asked. Only a registered wait sets
// `answered`; its answer comes from finishWait().
json Control::startWait(const std::shared_ptr<ControlPeer>& peer, const json& req, const json& id,
                        bool& answered) {
  const auto text = optString(req, "journal");
  const auto frame = optString(req, "frame");
  // The two are equal when both are given or neither is.
  if (text.has_value() == frame.has_value()) bad("a wait needs either 'journal' or 'frame'");
  const auto timeoutMs = optInteger(req, "timeoutMs", 0, kMaxWaitMs).value_or(kDefaultWaitMs);

  Wait w;
  w.peer = peer;
  w.id = std::make_shared<const json>(id);
  if (text) {
    if (text->size() > kMaxPattern) bad("the pattern is longer than 1000 characters");
    w.journal = true;
    w.text = *text;
    const json* re = field(req, "regex");
    if (re && !re->is_boolean()) bad("'regex' must be true or false");
    if (re && re->get<bool>()) {
      try {
        w.regex =
            std::make_shared<const Pattern>(Pattern{std::regex(*text, std::regex::ECMAScript)});
      } catch (const std::regex_error& e) {
        bad(std::string("bad pattern: ") + e.what());
      }
    }
    // `from` is inclusive and defaults to 1, so unless the client says otherwise a matching old
    // line still held answers at once.
    w.after = static_cast<std::uint64_t>(optInteger(req, "from", 1, INT64_MAX).value_or(1));
    for (std::uint64_t n = std::max(w.after, journal_.first()); n < journal_.next(); ++n) {
      if (lineMatches(w, journal_.line(n))) {
        return json{{"ok", true}, {"line", json{{"n", n}, {"text", journal_.line(n)}}}};
      }
    }
  } else {
    const std::optional<unsigned char> code = parseCommandName(*frame);
    if (!code) bad("'frame' must be one character or #0 to #255");
    w.command = *code;
    w.after = static_cast<std::uint64_t>(optInteger(req, "after", 0, INT64_MAX).value_or(0));
    const std::uint64_t last = lastAnswered_[static_cast<std::size_t>(w.command)];
    // `after` is exclusive: with `after` 12 a last reply numbered 12 does not count, and 13 does.
    if (last > w.after) {
      return json{{"ok", true},
                  {"frame", json{{"n", last},
                                 {"command", commandName(static_cast<unsigned char>(w.command))}}}};
    }
  }

  // The timer's handler keeps this number and not a pointer to the wait, so a handler that comes
  // late finds no entry and does nothing.
  const std::uint64_t key = nextWait_++;
  w.timer = std::make_unique<asio::steady_timer>(io_, std::chrono::milliseconds(timeoutMs));
  w.timer->async_wait([this, key](const ErrorCode& ec) {
    if (ec) return;  // cancelled: answered, or the channel closed
    finishWait(key, errorAnswer("timeout", "nothing matched before the time-out"));
  });
  // Moving the wait moves only the pointer to its timer, so the pending operation stays valid.
  // Asio does not run the handler inside async_wait(), so even a time-out of 0 finds the entry in
  // place.
  waits_.emplace(key, std::move(w));
  answered = true;
  return {};
}

bool Control::lineMatches(const Wait& w, const std::string& line) const {
  // A plain text is searched in the whole line, and an empty one matches every line.
  if (!w.regex) return line.find(w.text) != std::string::npos;
  // In a line longer than the reach, `$` matches at the cut and not at the line's real end.
  const std::size_t reach = std::min(line.size(), kRegexReach);
  return std::regex_search(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(reach),
                           w.regex->regex);
}

// Answers a wait at most once: the entry leaves `waits_` before anything is sent, so a match and a
// time-out for the same key cannot both get through.
void Control::finishWait(std::uint64_t key, json answer) {
  const auto it = waits_.find(key);
  if (it == waits_.end()) return;
  Wait w = std::move(it->second);
  waits_.erase(it);
  w.timer->cancel();
  const auto peer = w.peer.lock();
  if (!peer || !peer->isOpen()) return;  // the client left: nobody to tell
  if (!w.id->is_null()) answer["id"] = *w.id;
  peer->sendResponse(toLine(answer));
}

bool Control::anySubscriber(EventKind kind) const {
  // Lets the callers skip building an event that nobody would receive. Clients that have gone are
  // passed over here and removed in publish().
  return std::any_of(subscribers_.begin(), subscribers_.end(), [kind](const auto& weak) {
    const auto p = weak.lock();
    return p && p->subscribed(kind);
  });
}

void Control::publish(EventKind kind, const std::shared_ptr<const std::string>& line) {
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    const auto p = it->lock();
    if (!p || !p->isOpen()) {
      // erase() returns the next entry, so the iterator must not be advanced as well.
      it = subscribers_.erase(it);
      continue;
    }
    if (p->subscribed(kind)) p->sendEvent(line);
    ++it;
  }
}

void Control::journalLine(std::string_view text) {
  const std::uint64_t n = journal_.add(std::string(text));
  if (!waits_.empty()) {
    // The keys are collected first because finishWait() erases from `waits_`, which must not
    // happen while the loop walks it.
    std::vector<std::uint64_t> done;
    for (const auto& [key, w] : waits_) {
      if (w.journal && n >= w.after && lineMatches(w, journal_.line(n))) done.push_back(key);
    }
    for (std::uint64_t key : done) {
      finishWait(key, json{{"ok", true}, {"line", json{{"n", n}, {"text", journal_.line(n)}}}});
    }
  }
  if (anySubscriber(EventKind::journal)) {
    publish(EventKind::journal, EventLine("journal").add("n", n).add("text", text).done());
  }
}

void Control::frameIn(std::string_view bytes) {
  // Counted before the subscriber test, so the number is right for status() and for clients that
  // subscribe later.
  ++framesIn_;
  if (!anySubscriber(EventKind::frame)) return;
  EventLine e("frame");
  e.add("dir", "in").add("n", framesIn_);
  // The command is the third byte; a shorter frame is published without one.
  if (bytes.size() >= 3) e.add("command", commandName(static_cast<unsigned char>(bytes[2])));
  publish(EventKind::frame, e.add("hex", hex(bytes)).add("text", traceText(bytes)).done());
}

// Each reply gets the next number, even one too short to name a command. Waits are answered before
// the event goes out.
void Control::frameOut(std::string_view bytes) {
  ++framesOut_;
  // The reply echoes STX, the sequence character and the command character.
  const int command = bytes.size() >= 3 ? static_cast<unsigned char>(bytes[2]) : -1;
  if (command >= 0) {
    // The index runs from 0 to 255, one entry for each command byte. startWait() compares this
    // number to see whether the reply has already gone.
    lastAnswered_[static_cast<std::size_t>(command)] = framesOut_;
    if (!waits_.empty()) {
      std::vector<std::uint64_t> done;
      for (const auto& [key, w] : waits_) {
        // Exclusive, like the check in startWait(), whereas journal waits include their starting
        // number.
        if (!w.journal && w.command == command && framesOut_ > w.after) done.push_back(key);
      }
      const json frame{{"n", framesOut_},
                       {"command", commandName(static_cast<unsigned char>(command))}};
      for (std::uint64_t key : done) finishWait(key, json{{"ok", true}, {"frame", frame}});
    }
  }
  if (!anySubscriber(EventKind::frame)) return;
  EventLine e("frame");
  e.add("dir", "out").add("n", framesOut_);
  if (command >= 0) e.add("command", commandName(static_cast<unsigned char>(command)));
  publish(EventKind::frame, e.add("hex", hex(bytes)).add("text", traceText(bytes)).done());
}

void Control::faultStruck(std::string_view text) {
  // Nothing is stored here, so a client that subscribes afterwards does not hear of this fault.
  if (anySubscriber(EventKind::fault))
    publish(EventKind::fault, EventLine("fault").add("text", text).done());
}

void Control::error(std::string_view text) {
  if (anySubscriber(EventKind::error))
    publish(EventKind::error, EventLine("error").add("text", text).done());
}

void Control::hostFinding(std::string_view kind, std::string_view text) {
  // Counted by kind whether or not anyone is subscribed; a kind seen for the first time starts
  // from 0. status() reports the counts.
  ++findings_[std::string(kind)];
  if (anySubscriber(EventKind::check)) {
    publish(EventKind::check, EventLine("check").add("check", kind).add("text", text).done());
  }
}

void Control::difference(const Difference& d) {
  if (!anySubscriber(EventKind::difference)) return;
  EventLine e("difference");
  e.add("kind", d.kind).add("frame", d.frame).add("command", d.command).add("text", d.text);
  // Both replies go out as hex, because raw reply bytes need not be UTF-8 and add() does not
  // convert them.
  publish(EventKind::difference,
          e.add("printer", hex(d.printer)).add("simulator", hex(d.simulator)).done());
}

}  // namespace krv
