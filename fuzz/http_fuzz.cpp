// Arbitrary bytes as one HTTP connection to the web server: read by the
// parser with the server's limits, request after request as on a kept
// connection, each one handled as the server handles it, with the printer's
// events and the loop's turns in between. Every answer must have a status
// the server gives and, under /api/, be one JSON object in the channel's
// shape; every event must be framed.
//
// The first byte chooses the client: bit 0 on this machine, bit 1 the
// server has a token. Then, before each request, one byte: 0x01 the printer
// prints a journal line, 0x02 the loop runs what is ready; anything else
// starts the request's bytes.
//
// Each input runs on a thread with the smallest stack a session's thread
// may have, as the control channel's fuzzer does.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "control/control.h"
#include "control/control_target.h"
#include "faults/faults.h"
#include "net/asio.h"
#include "small_stack.h"
#include "web/web_api.h"
#include "web/web_server.h"

namespace {

using json = nlohmann::json;
namespace http = boost::beast::http;

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "http_fuzz: %s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

struct FixedClock : krv::Clock {
  krv::LocalTime now() override { return {2025, 1, 31, 10, 0, 0}; }
};

struct Printer : krv::ControlTarget {
  krv::StatusSnapshot status() override {
    krv::StatusSnapshot s;
    s.faults = faults;
    s.memory.counters[7] = docState;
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
  void setDebug(bool) override {}
  std::string save(std::string& path) override {
    path = "/printer/memoria.pf";
    return {};
  }
  void reset() override {}
  void load(const krv::FiscalMemory& m) override { docState = m.counters[7]; }
  void quit() override {}

  std::vector<std::string> faults;
  std::int64_t docState = 0;
  FixedClock system;

 private:
  krv::SettableClock clock_{system};
};

const std::set<unsigned> kStatuses{200, 304, 400, 401, 404, 405, 409, 413, 431, 500, 503, 504};

class Exchange : public krv::WebExchange {
 public:
  explicit Exchange(std::string target) : target_(std::move(target)) {}

  void answer(krv::WebAnswer a) override {
    if (answered_ || streaming_) fail("a second answer", target_);
    answered_ = true;
    if (!kStatuses.contains(a.status)) fail("an unexpected status", std::to_string(a.status));
    const bool api = target_.starts_with("/api/") || target_.starts_with("/view/");
    if (api && a.status != 304) {
      if (!a.body) fail("an API answer without a body", target_);
      const json j = json::parse(*a.body, nullptr, false);
      if (!j.is_object() || !j.contains("ok"))
        fail("an API answer not in the channel's shape", *a.body);
      if (j["ok"] == (a.status != 200)) fail("a status that does not fit the answer", *a.body);
    }
  }
  void startEvents() override {
    if (answered_ || streaming_) fail("events after an answer", target_);
    streaming_ = true;
  }
  void event(std::shared_ptr<const std::string> framed) override {
    if (!streaming_) fail("an event without a stream", *framed);
    if (!framed->starts_with("event: ") || !framed->ends_with("\n\n"))
      fail("an unframed event", *framed);
  }
  void afterAnswer(std::function<void()> then) override { then(); }
  void end() override {}
  bool isOpen() const override { return true; }
  void keep(std::shared_ptr<void> what) override { kept = std::move(what); }

  std::shared_ptr<void> kept;

 private:
  std::string target_;
  bool answered_ = false;
  bool streaming_ = false;
};

void run(const std::uint8_t* data, std::size_t size) {
  asio::io_context io;
  Printer printer;
  krv::Control control(io, printer);
  const bool local = (data[0] & 1) != 0;
  if (data[0] & 2) control.requireToken("0123456789abcdef");
  const krv::WebLimits limits;
  auto api = std::make_unique<krv::WebApi>(control, nullptr);
  std::vector<std::shared_ptr<Exchange>> exchanges;

  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (!input.empty()) {
    if (input.front() == '\x01') {
      control.journalLine("TOTAL 1,00");
      input.remove_prefix(1);
      continue;
    }
    if (input.front() == '\x02') {
      io.restart();
      io.poll();
      input.remove_prefix(1);
      continue;
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.header));
    parser.body_limit(limits.body);
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t used = 0;
    while (!parser.is_done()) {
      const std::size_t n = parser.put(asio::buffer(input.data() + used, input.size() - used), ec);
      used += n;
      if (ec == http::error::need_more && n > 0 && used < input.size()) {
        ec = {};
        continue;
      }
      break;  // done, refused, or the input ends mid-request
    }
    if (!parser.is_done() || ec) break;  // the server answers such a request and closes
    input.remove_prefix(used);
    const krv::HttpRequest& request = parser.get();
    auto exchange = std::make_shared<Exchange>(std::string(request.target()));
    exchanges.push_back(exchange);
    api->handle(request, local, exchange);
  }
  io.restart();
  io.poll();
  control.journalLine("FIN");
  api.reset();
  control.close();
  io.restart();
  io.poll();
  for (const auto& e : exchanges) e->kept.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0) krv::test::onSmallStack([data, size] { run(data, size); });
  return 0;
}
