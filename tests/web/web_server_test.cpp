// The web server over real sockets, with its limits made small: what each
// kind of bad client gets, and that the loop the printer runs on is never
// held by one. Everything runs on one io_context, as in the program.
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "control/control.h"
#include "event_loop.h"
#include "fake_target.h"
#include "net/asio.h"

namespace krv::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

// "Connection: close" makes the server close after its answer, and exchange() reads until that
// happens.
constexpr std::string_view kStatus =
    "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The tests are built on these figures: a header of 2000 bytes against 1024, bodies of 5000 and
// 4096 against 2048, 30 connections against 8, 20 MB of events against 64 KiB. Raise one and its
// test may no longer reach the limit.
WebLimits smallLimits() {
  WebLimits l;
  l.header = 1024;
  l.body = 2048;
  l.headerTime = 300ms;
  l.connections = 8;
  l.eventBacklog = 64 * 1024;
  l.writeTime = 30s;
  return l;
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Port 0 lets the system choose a free one, so runs side by side do not collide; the number is
    // then read from the URL, without its last character.
    const std::string url = server.listen("127.0.0.1:0", error);
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url << error;
    port = portOf(url.substr(0, url.size() - 1));
  }

  // Everything the server sends until it closes.
  std::string exchange(std::string_view request) {
    tcp::socket s = connectLocal(io, port);
    // This write blocks, and the server, on the same io_context, does not run meanwhile, so the
    // request must fit in the sockets' buffers. The server gets its turn in the reading that
    // follows.
    asio::write(s, asio::buffer(request));
    return readUntilClosed(s);
  }

  std::string readUntilClosed(tcp::socket& s) {
    ErrorCode end;
    std::string got = readWhileRunning(io, s, 1 << 20, &end);
    EXPECT_TRUE(end) << "the server closed the connection";
    return got;
  }

  static std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
  }

  asio::io_context io;
  FakeTarget target;
  Control control{io, target};
  WebServer server{io, control, nullptr, smallLimits()};
  unsigned short port = 0;
};

struct BadRequest {
  const char* name;
  std::string request;
  const char* status;
};

std::ostream& operator<<(std::ostream& os, const BadRequest& b) {
  return os << b.name;
}

class WebBadRequestTest : public WebServerTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(WebBadRequestTest, GetsItsErrorAndTheServerGoesOn) {
  const std::string got = exchange(GetParam().request);
  EXPECT_EQ(statusLine(got), GetParam().status) << got;
  EXPECT_EQ(statusLine(exchange(kStatus)), "HTTP/1.1 200 OK") << "the next client is served";
}

// Chunk sizes are hexadecimal: 1000 is 4096 bytes, over the 2048 allowed. No Content-Length
// announces it, so the limit has to be kept from the chunks themselves, with the same 413 as for a
// body whose length is given.
INSTANTIATE_TEST_SUITE_P(
    Requests, WebBadRequestTest,
    ::testing::Values(
        BadRequest{"headers_over_the_limit",
                   "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(2000, 'x') +
                       "\r\n\r\n",
                   "HTTP/1.1 431 Request Header Fields Too Large"},
        BadRequest{"body_over_the_limit",
                   "POST /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n" +
                       std::string(5000, '{'),
                   "HTTP/1.1 413 Payload Too Large"},
        BadRequest{"chunked_body_over_the_limit",
                   "POST /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
                   "chunked\r\n\r\n1000\r\n" +
                       std::string(4096, ' ') + "\r\n0\r\n\r\n",
                   "HTTP/1.1 413 Payload Too Large"},
        BadRequest{"not_http", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"),
                   "HTTP/1.1 400 Bad Request"},
        BadRequest{"a_bad_content_length",
                   "POST /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n",
                   "HTTP/1.1 400 Bad Request"},
        BadRequest{"a_request_line_without_a_version", "GET /api/status\r\n\r\n",
                   "HTTP/1.1 400 Bad Request"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WebServerTest, AKeptConnectionTakesOneRequestAfterAnother) {
  tcp::socket s = connectLocal(io, port);
  // Content-Length 15 is the exact length of {"action":"on"}; with any other number the second
  // request would not start where the server looks for it. Both go out in one write, so the second
  // does not wait for the first answer.
  const std::string two =
      "POST /api/debug HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 15\r\n\r\n"
      R"({"action":"on"})"
      "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  asio::write(s, asio::buffer(two));
  const std::string got = readUntilClosed(s);
  EXPECT_EQ(got.find("HTTP/1.1 200 OK"), 0u) << got;
  EXPECT_NE(got.find("HTTP/1.1 200 OK", 10), std::string::npos) << "both answered, in order";
  EXPECT_NE(got.find("\"debug\":true"), std::string::npos);
}

TEST_F(WebServerTest, AClientThatSendsTooSlowlyIsClosed) {
  tcp::socket s = connectLocal(io, port);
  // The request line is cut off, so the headers never end and their 300 ms run out; the 5 s below
  // are only the test's own limit.
  asio::write(s, asio::buffer(std::string_view("GET /api/sta")));
  // Another client is served meanwhile: the slow one holds nothing up.
  EXPECT_EQ(statusLine(exchange(kStatus)), "HTTP/1.1 200 OK");
  ErrorCode end;
  readWhileRunning(io, s, 1, &end, 5s);
  EXPECT_TRUE(end) << "closed once its time to send the headers was up";
  EXPECT_TRUE(runUntil(io, [&] { return server.connections() == 0; }));
}

TEST_F(WebServerTest, ConnectionsBeyondTheLimitAreToldToComeBack) {
  std::vector<tcp::socket> held;
  for (int i = 0; i < 30; ++i) held.push_back(connectLocal(io, port));
  ASSERT_TRUE(runUntil(io, [&] { return server.connections() == 8; }));
  runFor(io, 20ms);
  int busy = 0;
  // The first eight sockets hold the places and the other 30 - 8 = 22 get the 503, which relies on
  // connections being accepted in the order they were made.
  for (std::size_t i = 8; i < held.size(); ++i) {
    ErrorCode end;
    const std::string got = readWhileRunning(io, held[i], 1 << 16, &end, 5s);
    busy += statusLine(got) == "HTTP/1.1 503 Service Unavailable";
  }
  EXPECT_EQ(busy, 22);
  held.clear();
  ASSERT_TRUE(runUntil(io, [&] { return server.connections() == 0; }));
  EXPECT_EQ(statusLine(exchange(kStatus)), "HTTP/1.1 200 OK") << "room again once they left";
}

TEST_F(WebServerTest, AnEventStreamWhoseClientDoesNotReadSkipsEventsAndSaysHowMany) {
  tcp::socket stalled = connectLocal(io, port);
  asio::write(stalled, asio::buffer(std::string_view(
                           "GET /api/events?kinds=journal HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  ASSERT_TRUE(runUntil(io, [&] { return server.connections() == 1; }));
  runFor(io, 50ms);
  const std::string line(1000, 'L');
  for (int i = 0; i < 20000; ++i) {  // 20 MB, far beyond any socket buffer
    control.journalLine(line);
    // The server gets the loop for just 1 ms in every 500 lines. The client reads nothing
    // meanwhile, so the backlog fills up and events are skipped.
    if (i % 500 == 0) runFor(io, 1ms);
  }
  EXPECT_EQ(statusLine(exchange(kStatus)), "HTTP/1.1 200 OK") << "others are served meanwhile";

  // It reads at last: what was queued, and notes of how much it missed.
  std::string got;
  std::size_t events = 0;
  std::size_t skipped = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (events + skipped < 20000) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    ErrorCode ec;
    got += readWhileRunning(io, stalled, 1 << 16, &ec, 10ms);
    ASSERT_FALSE(ec && ec != asio::error::would_block) << ec.message();
    // A read may end anywhere, so `got` keeps the unfinished rest until its empty line comes. The
    // erase is the loop's own step, so `continue` drops the block as well.
    for (std::size_t end; (end = got.find("\n\n")) != std::string::npos; got.erase(0, end + 2)) {
      const std::string block = got.substr(0, end);
      // The response's header ends in CR LF CR LF, which has no two line feeds in a row, so it
      // stays in front of the first block; looking for "data: " passes over it.
      const std::size_t data = block.find("data: ");
      if (data == std::string::npos) continue;
      const json e = json::parse(block.substr(data + 6));
      if (e["event"] == "skipped") {
        // One note stands for `count` events, so sent and skipped together must reach exactly
        // 20000.
        skipped += e["count"].get<std::size_t>();
      } else {
        ++events;
      }
    }
  }
  EXPECT_EQ(events + skipped, 20000u) << "every event sent or counted";
  EXPECT_GT(skipped, 0u);
}

TEST_F(WebServerTest, AClientThatLeavesAnEventStreamOrAWaitIsForgotten) {
  // The wait looks for "nunca", which is not in the line logged later, so it is still pending when
  // its client goes. Its body is 19 bytes, as Content-Length says.
  for (const std::string_view request :
       {std::string_view("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
        std::string_view("POST /api/wait HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 19\r\n\r\n"
                         R"({"journal":"nunca"})")}) {
    tcp::socket s = connectLocal(io, port);
    asio::write(s, asio::buffer(request));
    ASSERT_TRUE(runUntil(io, [&] { return server.connections() == 1; }));
    runFor(io, 20ms);
    s.set_option(asio::socket_base::linger(true, 0));  // reset, as a browser killed would
    s.close();
    EXPECT_TRUE(runUntil(io, [&] { return server.connections() == 0; })) << request;
    control.journalLine("después");  // nothing is written to it any more
    runFor(io, 10ms);
  }
}

}  // namespace
}  // namespace krv::test
