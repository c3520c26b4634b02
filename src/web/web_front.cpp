#include "web/web_front.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>

#include "link/windows1252.h"
#include "text/window_words.h"
#include "web/web_api.h"

namespace krv {

namespace {

using json = nlohmann::json;

// The page's window speaks to no console: the front end's own already
// says everything the session says.
class NoConsole : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::ostream& noConsole() {
  static NoConsole sink;
  static std::ostream stream(&sink);
  return stream;
}

WebAnswer jsonAnswer(const json& j, unsigned status = 200) {
  WebAnswer a;
  a.status = status;
  a.body = sharedText(jsonText(j) + "\n");
  return a;
}

WebAnswer refusal(unsigned status, std::string_view code, std::string_view message) {
  return jsonAnswer(json{{"ok", false}, {"code", code}, {"error", message}}, status);
}

// A number from the query, or `fallback` when it is not there; nullopt
// when it is there and not a number.
std::optional<std::uint64_t> number(const PageSource::Query& q, std::string_view name,
                                    std::uint64_t fallback) {
  const auto it = q.find(name);
  if (it == q.end()) return fallback;
  std::uint64_t n = 0;
  const std::string& s = it->second;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::string colour(const std::optional<WindowModel::Colour>& c) {
  if (!c) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t v : {c->red, c->green, c->blue}) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

}  // namespace

// What the view's thread reaches of the server's side: the pages' events,
// handed over on the server's loop. Held by both, so a hand-over still on
// its way when either goes finds it.
struct WebFront::Shared {
  std::mutex mutex;
  Events events;
};

WebFront::WebFront(asio::io_context& io, SessionCommands& session, Clock& clock,
                   const RegionalSettings& regional)
    : io_(io),
      shared_(std::make_shared<Shared>()),
      regional_(regional),
      model_(session, clock, noConsole()),
      pace_(view_.get_executor()) {
  roll_.setColumns(kColumns);
  roll_.append("Simulador KRV");
  // No wake: the page's window takes what the session said at its pace
  // (tick), so saying a line costs the printer's thread no more than a
  // place in the queue.
  asio::post(view_, [this] { tick(); });
}

WebFront::~WebFront() {
  asio::post(view_, [this] { pace_.cancel(); });
  view_.join();
}

void WebFront::started() {
  asio::post(view_, [this] {
    model_.started();
    sendChanges();
  });
}

void WebFront::setEvents(Events events) {
  std::lock_guard lock(shared_->mutex);
  shared_->events = std::move(events);
}

void WebFront::get(std::string_view what, const Query& query, Done done) {
  asio::post(view_, [this, what = std::string(what), query, done = std::move(done)]() mutable {
    WebAnswer a = answerGet(what, query);
    asio::post(io_, [a = std::move(a), done = std::move(done)]() mutable { done(std::move(a)); });
  });
}

void WebFront::post(std::string_view what, std::string_view body, Done done) {
  asio::post(view_, [this, what = std::string(what), body = std::string(body),
                     done = std::move(done)]() mutable {
    WebAnswer a = answerPost(what, body);
    asio::post(io_, [a = std::move(a), done = std::move(done)]() mutable { done(std::move(a)); });
  });
}

// The session's news, as a window drains it.
void WebFront::drain() {
  queue_.drain(
      {[this](std::span<const std::string> lines) {
         for (const std::string& line : lines) roll_.append(line);
       },
       [this](const SessionEvent& event) {
         const WindowModel::Notice notice = model_.said(event);
         if (notice.box != WindowModel::Notice::Box::none) {
           publish("notice",
                   jsonText(json{
                       {"box", notice.box == WindowModel::Notice::Box::error ? "error" : "message"},
                       {"text", notice.text}}));
         }
       },
       [this] { model_.refresh(); }});
}

// What changed goes to the pages at a pace, as a window paints at its
// own: a report prints thousands of lines a second, and a page a few
// screens a second is all a reader sees, so the printer's thread hands a
// page one event per pace, however many lines came. The model is read
// again now and then as the windows do: faults spend themselves without a
// word and the control channel switches debug.
void WebFront::tick() {
  drain();
  if (++ticks_ % kRefreshTicks == 0) model_.refresh();
  sendChanges();
  pace_.expires_after(kPace);
  pace_.async_wait([this](const ErrorCode& ec) {
    if (!ec) tick();
  });
}

void WebFront::sendChanges() {
  const std::uint64_t total = roll_.totalRows();
  if (total != sentRows_) {
    // The newest rows only: a page that followed shows them at once; one
    // scrolled back, or behind by more, reads what it shows.
    const std::uint64_t from =
        std::max(sentRows_, total > kRowsPerEvent ? total - kRowsPerEvent : 0);
    publish("rows", rowsJson(from, static_cast<std::size_t>(total - from)));
    sentRows_ = total;
  }
  if (std::string state = stateJson(); state != shownState_) {
    shownState_ = std::move(state);
    publish("view", shownState_);
  }
  if (std::string memory = memoryJson(); memory != shownMemory_) {
    shownMemory_ = std::move(memory);
    publish("memory", shownMemory_);
  }
}

void WebFront::publish(std::string_view name, const std::string& data) {
  std::string framed;
  framed.reserve(data.size() + name.size() + 16);
  framed += "event: ";
  framed += name;
  framed += "\ndata: ";
  framed += data;
  framed += "\n\n";
  asio::post(io_, [shared = shared_, event = sharedText(std::move(framed))] {
    Events to;
    {
      std::lock_guard lock(shared->mutex);
      to = shared->events;
    }
    if (to) to(event);
  });
}

std::string WebFront::stateJson() const {
  const SessionSnapshot& now = model_.snapshot();
  return jsonText(json{{"ok", true},
                       {"title", model_.title()},
                       {"port", model_.portRow()},
                       {"portDetail", model_.portDetail()},
                       {"memory", model_.memoryRow()},
                       {"memoryColour", colour(model_.memoryColour())},
                       {"faults", model_.faultsRow()},
                       {"last", model_.lastRow()},
                       {"lastColour", colour(model_.lastColour())},
                       {"debug", model_.debugChecked()},
                       {"clearFaults", model_.clearFaultsText()},
                       {"clearFaultsEnabled", model_.clearFaultsEnabled()},
                       {"portOpen", now.port == PortState::open}});
}

std::string WebFront::memoryJson() const {
  json sections = json::array();
  for (const MemorySection& s :
       fiscalMemoryRows(model_.snapshot().memory, regional_.separators().decimal)) {
    json rows = json::array();
    for (const MemoryRow& r : s.rows) rows.push_back({r.label, r.value});
    sections.push_back({{"title", s.title}, {"rows", std::move(rows)}});
  }
  return jsonText(json{{"ok", true}, {"sections", std::move(sections)}});
}

// Rows as [line, column, text]: the page draws the text and keeps where
// it stands in the roll for a selection and a search.
std::string WebFront::rowsJson(std::uint64_t from, std::size_t count) const {
  json rows = json::array();
  const std::uint64_t total = roll_.totalRows();
  for (std::uint64_t r = from; r < total && rows.size() < count; ++r) {
    const JournalRoll::Row row = roll_.row(r);
    rows.push_back({row.line, row.column, journalLineToUtf8(row.bytes)});
  }
  return jsonText(json{{"ok", true}, {"from", from}, {"total", total}, {"rows", std::move(rows)}});
}

WebAnswer WebFront::answerGet(const std::string& what, const Query& query) {
  if (what == "state") {
    // With how long the roll is, for a page that starts or starts again.
    json state = json::parse(stateJson());
    state["rows"] = roll_.totalRows();
    state["lines"] = roll_.lineCount();
    return jsonAnswer(state);
  }
  if (what == "memory") return jsonAnswer(json::parse(memoryJson()));
  if (what == "texts") {
    json words = json::object();
    for (const WindowWord& w : windowWords()) words[w.name] = w.text;
    json faults = json::array();
    for (const FaultChoice& c : faultChoices()) {
      faults.push_back(
          {{"name", c.name}, {"text", c.text}, {"question", c.question}, {"offered", c.offered}});
    }
    return jsonAnswer(json{{"ok", true},
                           {"title", model_.title()},
                           {"columns", kColumns},
                           {"words", std::move(words)},
                           {"faults", std::move(faults)}});
  }
  if (what == "rows") {
    const auto from = number(query, "from", 0);
    const auto count = number(query, "count", 100);
    if (!from || !count) return refusal(400, "bad_request", "'from' and 'count' are numbers");
    WebAnswer a;
    a.body = sharedText(rowsJson(*from, static_cast<std::size_t>(
                                            std::min<std::uint64_t>(*count, kRowsPerRequest))) +
                        "\n");
    return a;
  }
  if (what == "find") {
    const auto text = query.find("text");
    if (text == query.end() || text->second.empty()) {
      return refusal(400, "bad_request", "'text' is what to find");
    }
    const bool backwards = query.contains("back") && query.at("back") == "1";
    const auto line = number(query, "line", UINT64_MAX);
    const auto column = number(query, "column", 0);
    const auto top = number(query, "top", 0);
    if (!line || !column || !top) return refusal(400, "bad_request", "a spot is two numbers");
    // As the windows search: from the selection when there is one, else
    // forward from the line at the top of the view, backward from the end.
    JournalRoll::Spot start;
    if (*line < roll_.lineCount()) {
      start = {static_cast<std::size_t>(*line),
               std::min<std::size_t>(static_cast<std::size_t>(*column),
                                     roll_.line(static_cast<std::size_t>(*line)).size())};
    } else if (backwards) {
      start = roll_.end();
    } else if (roll_.totalRows() > 0) {
      start = {roll_.row(std::min(*top, roll_.totalRows() - 1)).line, 0};
    }
    const auto hit = roll_.find(utf8ToWindows1252(text->second), start, backwards);
    if (!hit) return jsonAnswer(json{{"ok", true}, {"found", false}});
    return jsonAnswer(json{{"ok", true},
                           {"found", true},
                           {"from", {hit->first.line, hit->first.column}},
                           {"to", {hit->second.line, hit->second.column}},
                           {"row", roll_.rowOf(hit->first)},
                           {"toRow", roll_.rowOf(hit->second)}});
  }
  if (what == "journal") {
    // Made once for as many lines as there are, however many pages take it.
    if (!text_ || textLines_ != roll_.lineCount()) {
      text_ = sharedText(roll_.text() + "\n");
      textLines_ = roll_.lineCount();
    }
    WebAnswer a;
    a.contentType = "text/plain; charset=utf-8";
    a.body = text_;
    if (query.contains("download")) a.fileName = "journal.txt";
    return a;
  }
  return refusal(404, "unknown_request", "no such view");
}

WebAnswer WebFront::answerPost(const std::string& what, const std::string& body) {
  const json args = bodyObject(body).value_or(json::object());
  WindowModel::Notice notice;
  if (what == "save") {
    model_.save();
  } else if (what == "debug") {
    const auto on = args.find("on");
    if (on == args.end() || !on->is_boolean()) {
      return refusal(400, "bad_request", "'on' is true or false");
    }
    model_.debugClicked(on->get<bool>());
  } else if (what == "fault") {
    const auto choice = args.find("choice");
    const auto numbers = args.find("numbers");
    if (choice == args.end() || !choice->is_number_unsigned() ||
        choice->get<std::size_t>() >= faultChoices().size() || numbers == args.end() ||
        !numbers->is_string()) {
      return refusal(400, "bad_request", "'choice' is a fault of the menu, 'numbers' a text");
    }
    notice = model_.addFault(choice->get<std::size_t>(), numbers->get<std::string>());
  } else if (what == "clearFaults") {
    model_.clearFaults();
  } else {
    return refusal(404, "unknown_request", "no such action");
  }
  sendChanges();
  if (notice.box != WindowModel::Notice::Box::none) {
    return refusal(400, "bad_request", notice.text);
  }
  return jsonAnswer(json{{"ok", true}});
}

}  // namespace krv
