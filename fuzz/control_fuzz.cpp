// Arbitrary request lines to the control channel's request handling, from
// several clients at once, with the printer's events, the event loop's
// turns and clients that go away between the lines. Every line a client is
// sent must be one JSON object: an answer with "ok" (and a known "code" when
// it failed) or an event.
//
// The input is read line by line. A line that starts with one of the bytes
// below is an event, anything else a request from the current client:
//   \x01 N   client N % 4 goes away (a new one takes its place)
//   \x02 N   requests come from client N % 4 from now on (3 is on another
//            machine and sends "token":"fuzz-token-0123456789" first)
//   \x03 T   the printer prints journal line T
//   \x04 B   a reply B leaves (a frame event, and what a frame wait waits for)
//   \x05 B   a request frame B arrives
//   \x06 T   a fault strikes, or with a ':' in T a host check finds something
//   \x07     the event loop runs what is ready (quit, expired waits)
//   \x08 T   something fails that the printer goes on without
//
// Each input runs on a thread with the smallest stack a session's thread
// may have, so a request walked once per level of its nesting fails here.

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "control/control.h"
#include "control/control_target.h"
#include "faults/faults.h"
#include "net/asio.h"
#include "small_stack.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "control_fuzz: %s: %.*s\n", what, static_cast<int>(line.size()),
               line.data());
  std::abort();
}

// The printer's texts reach the channel as UTF-8 (the session converts the
// journal's code page); bytes here are taken as Latin-1 the same way.
std::string utf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

constexpr std::string_view kToken = "fuzz-token-0123456789";

struct FixedClock : krv::Clock {
  krv::LocalTime now() override { return {2025, 1, 31, 10, 0, 0}; }
};

struct Printer : krv::ControlTarget {
  krv::StatusSnapshot status() override {
    krv::StatusSnapshot s;
    s.faults = faults;
    s.debug = debug;
    return s;
  }
  std::string addFault(std::string_view text) override {
    std::string why;
    if (!krv::parseFault(text, why)) return why;
    if (faults.size() < 16) faults.emplace_back(text);
    return {};
  }
  void clearFaults() override { faults.clear(); }
  krv::SettableClock& clock() override { return clock_; }
  void setDebug(bool on) override { debug = on; }
  std::string save(std::string& path) override {
    if (++saves % 2 == 0) return "the disk is full";  // every other save fails
    path = "/printer/memoria.pf";
    return {};
  }
  void reset() override {}
  void load(const krv::FiscalMemory&) override {}
  void quit() override { ++quits; }

  std::vector<std::string> faults;
  bool debug = false;
  int saves = 0;
  int quits = 0;
  FixedClock system;

 private:
  krv::SettableClock clock_{system};
};

// A client as the channel sees it: every line it is sent is checked.
class Client : public krv::ControlPeer {
 public:
  explicit Client(asio::io_context& io) : io_(io) {}

  void sendResponse(std::shared_ptr<const std::string> line) override {
    if (!open_) fail("an answer to a client that left", *line);
    const json j = parse(*line);
    if (!j.contains("ok") || !j["ok"].is_boolean() || j.contains("event")) {
      fail("an answer without ok", *line);
    }
    if (j.contains("id") && !j["id"].is_string() && !j["id"].is_number()) {
      fail("an id that is not a text or a number", *line);
    }
    if (!j["ok"].get<bool>()) {
      static constexpr std::array<std::string_view, 7> kCodes = {
          "bad_json", "bad_request",   "unknown_request", "timeout",
          "failed",   "document_open", "unauthorized"};
      const std::string code = j.value("code", "");
      if (std::find(kCodes.begin(), kCodes.end(), code) == kCodes.end()) {
        fail("an unknown error code", *line);
      }
      if (!j.contains("error") || !j["error"].is_string()) fail("an error without text", *line);
    }
  }
  void sendEvent(std::shared_ptr<const std::string> line) override {
    if (!open_) fail("an event to a client that left", *line);
    const json j = parse(*line);
    if (!j.contains("event") || j.contains("ok")) fail("an event without its name", *line);
  }
  bool isOpen() const override { return open_; }
  void afterFlush(std::function<void()> then) override {
    asio::post(io_, std::move(then));  // nothing waits unsent here
  }
  void end() override { leave(); }
  void leave() { open_ = false; }

 private:
  static json parse(const std::string& line) {
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) {
      fail("a line that is not one line", line);
    }
    json j;
    try {
      j = json::parse(line);
    } catch (const json::exception&) {
      fail("a line that is not JSON", line);
    }
    if (!j.is_object()) fail("a line that is not an object", line);
    return j;
  }

  asio::io_context& io_;
  bool open_ = true;
};

void run(std::string_view input) {
  asio::io_context io;
  Printer printer;
  auto control = std::make_unique<krv::Control>(io, printer);
  // Client 3 is on another machine: it must send the token first.
  control->requireToken(std::string(kToken));
  std::array<std::shared_ptr<Client>, 4> clients;
  const auto fresh = [&](std::size_t n) {
    clients[n] = std::make_shared<Client>(io);
    clients[n]->trusted = n != 3;
  };
  for (std::size_t n = 0; n < clients.size(); ++n) fresh(n);
  std::size_t current = 0;

  while (!input.empty()) {
    const std::size_t nl = input.find('\n');
    const std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    const char op = line.empty() ? '\0' : line.front();
    const std::string_view rest = line.empty() ? line : line.substr(1);
    const std::size_t n = rest.empty() ? 0 : static_cast<unsigned char>(rest.front()) % 4;
    switch (op) {
      case '\x01':
        // The client goes: the channel holds it only weakly from now on.
        clients[n]->leave();
        fresh(n);
        break;
      case '\x02':
        current = n;
        break;
      case '\x03':
        control->journalLine(utf8(rest));
        break;
      case '\x04':
        control->frameOut(rest);
        break;
      case '\x05':
        control->frameIn(rest);
        break;
      case '\x06':
        if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
          control->hostFinding(utf8(rest.substr(0, colon)), utf8(rest.substr(colon + 1)));
        } else {
          control->faultStruck(utf8(rest));
        }
        break;
      case '\x08':
        control->error(utf8(rest));
        break;
      case '\x07':
        io.restart();
        io.poll();
        break;
      default:
        // One the channel closed (a refused token) connects again.
        if (!clients[current]->isOpen()) fresh(current);
        control->request(clients[current], line);
        break;
    }
  }
  io.restart();
  io.poll();
  // The channel closes with waits pending and clients connected, as at exit.
  control.reset();
  io.restart();
  io.poll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  krv::test::onSmallStack([input] { run(input); });
  return 0;
}
