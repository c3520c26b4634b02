// The control channel over real sockets: several clients, bad input, clients
// that leave or stop reading. Everything runs on one io_context, as in the
// program, and the test pumps it.
#include <gtest/gtest.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "control/control.h"
#include "control/control_server.h"
#include "event_loop.h"
#include "fake_target.h"
#include "net/asio.h"
#include "platform/address.h"

namespace krv::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// A client as a host's test suite would write it, reading lines as they come.
template <typename Protocol>
class Client {
 public:
  // The blocking connect returns once the system has queued the connection, before the server's
  // accept has run on this same thread. A test that needs the server to know of the client must
  // pump until clients() says so.
  Client(asio::io_context& io, const typename Protocol::endpoint& to) : socket_(io) {
    socket_.connect(to);
  }

  // This blocks the thread the server runs on. Text must fit in the socket buffers, because nobody
  // can empty them until the call returns.
  void send(std::string_view text) { asio::write(socket_, asio::buffer(text)); }
  // Each completed read takes one line and starts the next read, so one call keeps the client
  // reading until an error ends the chain. The handler holds this, so the client must not move or
  // go away while the io_context still runs.
  void startReading() {
    asio::async_read_until(socket_, buf_, '\n', [this](const ErrorCode& ec, std::size_t n) {
      if (ec) {
        // End of stream and a local close() both end up here, and no further read is started.
        closed = true;
        return;
      }
      std::string line(asio::buffers_begin(buf_.data()), asio::buffers_begin(buf_.data()) + n);
      // One read may bring in more than a line. Consuming just n bytes, newline included, leaves
      // the rest in buf_ for the next round.
      buf_.consume(n);
      got.push_back(json::parse(line));
      startReading();
    });
  }
  // Answers only, events left out.
  std::vector<json> answers() const {
    std::vector<json> out;
    for (const auto& j : got) {
      if (!j.contains("event")) out.push_back(j);
    }
    return out;
  }
  void close() { socket_.close(); }

  // Answers and events lie here mixed, in the order they arrived. Tests count on that, so a
  // subscriber's got[0] is the answer to its subscribe.
  std::vector<json> got;
  bool closed = false;

 private:
  typename Protocol::socket socket_;
  asio::streambuf buf_;
};

using TcpClient = Client<asio::ip::tcp>;

// Each test gets a Control already listening on a free loopback port, with a FakeTarget behind it
// that counts what it is asked to do. Nothing moves by itself: the server reads and writes when
// the test runs io through runUntil or runFor.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // listen returns the address really bound, with the chosen port in it. An empty string means
    // failure, and error then says why.
    address = control.listen("127.0.0.1:0", error);
    ASSERT_FALSE(address.empty()) << error;
    ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;
    port = portOf(address);
    ASSERT_NE(port, 0) << "port 0 picks a free port and says which";
  }

  // The client is reading before the caller sends anything, so whatever comes for it is collected
  // at the next pump. It lives on the heap because its read handler points to it.
  std::unique_ptr<TcpClient> connect() {
    auto c = std::make_unique<TcpClient>(
        io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    c->startReading();
    return c;
  }

  // io is declared first and so destroyed last, after the Control and its connections that were
  // built on it.
  asio::io_context io;
  FakeTarget target;
  Control control{io, target};
  std::string address;
  unsigned short port = 0;
};

TEST_F(ServerTest, SeveralClientsEachGetTheirOwnAnswers) {
  auto a = connect();
  auto b = connect();
  auto c = connect();
  b->send(R"({"id":"b","request":"subscribe","events":["journal"]})"
          "\n");
  // The subscription has to be in force before journalLine is called below. Without this wait the
  // line could come too early and b would never hear of it.
  ASSERT_TRUE(runUntil(io, [&] { return b->got.size() == 1; }));
  a->send(R"({"id":"a","request":"status"})"
          "\n");
  c->send(R"({"id":"c1","request":"clock"})"
          "\n"
          R"({"id":"c2","request":"reset"})"
          "\n");
  control.journalLine("hola");
  // b ends with two entries, its answer and the event, while c has one for each of its two
  // requests sent in a single write.
  ASSERT_TRUE(
      runUntil(io, [&] { return a->got.size() == 1 && b->got.size() == 2 && c->got.size() == 2; }));
  EXPECT_EQ(a->got[0]["id"], "a");
  EXPECT_EQ(c->got[0]["id"], "c1");
  EXPECT_EQ(c->got[1]["id"], "c2");
  // Journal lines are numbered from 1. The whole object is compared, so an added or missing field
  // fails too.
  EXPECT_EQ(b->got[1], json::parse(R"({"event":"journal","n":1,"text":"hola"})"));
  EXPECT_EQ(control.clients(), 3u);
}

TEST_F(ServerTest, MalformedLinesGetErrorsAndTheChannelStaysOpen) {
  auto a = connect();
  a->send("garbage\n");
  // The length is given explicitly, and the newline is part of the four bytes, so the server sees
  // a complete line of bad bytes.
  a->send(std::string("\xff\xfe{\n", 4));  // not UTF-8
  a->send("{\"request\":\"status\"\n");    // cut short
  // The line is ten bytes over the limit. What is left of it up to the newline must be swallowed:
  // a remainder taken as a new line would add an error and shift the answers that follow.
  a->send(std::string(ControlServer::kMaxLine + 10, 'x') + "\n");
  a->send(R"({"id":5,"request":"status"})"
          "\n");
  ASSERT_TRUE(runUntil(io, [&] { return a->got.size() == 5; }));
  // Each bad line costs exactly one error, in order, so index 3 belongs to the line too long and
  // index 4 to the good request after it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a->got[i]["ok"], false) << a->got[i].dump();
  EXPECT_EQ(a->got[3]["code"], "bad_request");
  EXPECT_EQ(a->got[4]["id"], 5);
  EXPECT_EQ(a->got[4]["ok"], true);
}

TEST_F(ServerTest, ARequestSplitAcrossWritesIsOneRequest) {
  auto a = connect();
  a->send(R"({"id":1,"requ)");
  // The pause lets the server read the first half by itself. Sent back to back, both halves could
  // arrive in one read and the split would go untested.
  runFor(io, 30ms);
  a->send("est\":\"reset\"}\n");
  ASSERT_TRUE(runUntil(io, [&] { return a->got.size() == 1; }));
  EXPECT_EQ(a->got[0]["ok"], true);
  EXPECT_EQ(target.resets, 1);
}

TEST_F(ServerTest, ClientsLeavingMidRequestHarmNothing) {
  auto half = connect();
  half->send(R"({"request":"res)");  // never finished
  auto waiting = connect();
  // This client gets no answer until a line matches or 50 ms pass, so it is closed while the
  // server still has a pending wait for it.
  waiting->send(R"({"request":"wait","journal":"later","timeoutMs":50})"
                "\n");
  auto subscriber = connect();
  subscriber->send(R"({"request":"subscribe"})"
                   "\n");
  // The waiting client can only be seen through the client count. The subscriber's answer shows
  // that its subscription is in force too.
  ASSERT_TRUE(runUntil(io, [&] { return control.clients() == 3 && subscriber->got.size() == 1; }));
  half->close();
  waiting->close();
  subscriber->close();
  ASSERT_TRUE(runUntil(io, [&] { return control.clients() == 0; }));
  control.journalLine("later");  // the wait's client is gone; so is the subscriber
  runFor(io, 100ms);             // and the wait's time-out passes with nobody to tell
  EXPECT_EQ(target.resets, 0) << "a request cut short is not carried out";
  auto next = connect();
  next->send(R"({"request":"journal"})"
             "\n");
  ASSERT_TRUE(runUntil(io, [&] { return next->got.size() == 1; }));
  // The line was kept although nobody was connected when it was written: the journal does not
  // depend on having listeners.
  EXPECT_EQ(next->got[0]["lines"].size(), 1u);
}

TEST_F(ServerTest, QuitComesAfterItsAnswerHasLeft) {
  auto a = connect();
  a->send(R"({"id":1,"request":"quit"})"
          "\n");
  // Both must happen: the client has read the answer and the target has been told to quit. A
  // server that quit with the answer still queued would leave the first condition unmet.
  ASSERT_TRUE(runUntil(io, [&] { return a->got.size() == 1 && target.quits == 1; }));
  EXPECT_EQ(a->got[0], json::parse(R"({"id":1,"ok":true})"));
}

// A subscriber that stops reading must not hold the printer up: events for
// it are skipped beyond a bound, others go on, and it hears how many it missed.
TEST_F(ServerTest, ASubscriberThatDoesNotReadIsSkippedNotWaitedFor) {
  // A plain socket is used because Client reads whatever comes as soon as io runs, and this one
  // must leave everything lying in its buffers.
  asio::ip::tcp::socket stalled = connectLocal(io, port);
  asio::write(stalled, asio::buffer(std::string(R"({"request":"subscribe"})"
                                                "\n")));
  // It subscribes to faults alone, so its second entry can be nothing but the fault struck after
  // the flood, and the 20000 journal lines do not reach it.
  auto other = connect();
  other->send(R"({"request":"subscribe","events":["fault"]})"
              "\n");
  ASSERT_TRUE(runUntil(io, [&] { return other->got.size() == 1 && control.clients() == 2; }));
  // Two connected clients do not yet prove that the stalled one's subscribe was read. The total
  // below needs every line counted for it, so its request gets time to take effect first.
  runFor(io, 50ms);

  const std::string line(1000, 'L');
  for (int i = 0; i < 20000; ++i) {  // 20 MB of events, far beyond any socket buffer
    control.journalLine(line);
    // Pumping now and then gives queued writes a chance to move. Between two pumps 500 lines,
    // about half a megabyte, pile up.
    if (i % 500 == 0) runFor(io, 1ms);
  }
  // The stalled client named no events and so gets faults as well: this is event 20001 for it.
  control.faultStruck("*** FALLA SIMULADA: sin respuesta ***");
  ASSERT_TRUE(runUntil(io, [&] { return other->got.size() == 2; }))
      << "the other client is served while one is stalled";
  EXPECT_EQ(control.clients(), 2u) << "a client that does not read is skipped, not dropped";

  // The stalled client reads at last: it gets what was queued, then a note
  // of how much it missed.
  std::string pending;
  bool sawSkipped = false;
  std::size_t events = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!sawSkipped) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    runFor(io, 1ms);
    ErrorCode ec;
    // Asking first how much is there keeps the read from blocking. Server and test share the
    // thread, so a blocked read would wait for bytes that nobody could send.
    const std::size_t ready = stalled.available(ec);
    if (ready == 0) continue;
    std::string chunk(ready, '\0');
    chunk.resize(stalled.read_some(asio::buffer(chunk), ec));
    ASSERT_FALSE(ec) << ec.message();
    pending += chunk;
    // A chunk can end in the middle of a line. Whole lines are taken off the front and the tail
    // stays in pending until the next chunk completes it.
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      const json j = json::parse(pending.substr(0, nl));
      if (j.value("event", "") == "skipped") {
        sawSkipped = true;
        // The skipped note comes after the events that were queued, so those heard so far plus its
        // count must make 20000 lines and one fault. The subscribe answer has no "event" field and
        // is not counted.
        EXPECT_EQ(events + j["count"].get<std::size_t>(), 20001u) << "every event sent or counted";
      } else if (j.contains("event")) {
        ++events;
      }
    }
  }
  // Had everything been queued for it after all, the count would reach 20000. Staying below proves
  // that lines were left out.
  EXPECT_LT(events, 20000u);
}

// A subscriber that reads, but slower than the printer prints, on a socket
// whose receive buffer shrank after it connected: the system then sends it
// a few kilobytes at a time. What it misses is counted where it missed it,
// so the journal numbers it hears run on from the last one plus the count;
// and its request is answered soon, with everything before the answer
// heard or counted, not after the megabytes that waited for it.
TEST_F(ServerTest, ASlowReaderHearsWhereItMissedEventsAndGetsItsAnswer) {
  asio::ip::tcp::socket slow = connectLocal(io, port);
  // The size is set after connecting on purpose, so the window shrinks on a connection already in
  // use.
  slow.set_option(asio::socket_base::receive_buffer_size(4096));
  asio::write(slow, asio::buffer(std::string_view(R"({"request":"subscribe","events":["journal"]})"
                                                  "\n")));
  ASSERT_TRUE(runUntil(io, [&] { return slow.available() > 0; }));
  // From here a read with nothing ready returns zero bytes and an error code instead of stopping
  // the thread that also runs the server.
  slow.non_blocking(true);

  std::string pending;
  std::uint64_t next = 1;  // the journal line it should hear of next
  std::size_t skippedEvents = 0;
  std::vector<json> answers;
  // Reads at most the given number of bytes and works through the whole lines in them, moving next
  // along. An ASSERT in here leaves only the lambda, so callers have to look at HasFatalFailure
  // themselves.
  const auto readSome = [&](std::size_t most) {
    std::string chunk(most, '\0');
    ErrorCode ec;
    chunk.resize(slow.read_some(asio::buffer(chunk), ec));
    pending += chunk;
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      json j = json::parse(pending.substr(0, nl));
      if (!j.contains("event")) {
        // The answer is stamped with the position reached when it was read, to be compared later
        // with the journal position the server gave in it.
        j["heardUpTo"] = next;
        answers.push_back(std::move(j));
      } else if (j["event"] == "skipped") {
        next += j["count"].get<std::uint64_t>();
        ++skippedEvents;
      } else {
        ASSERT_EQ(j["n"], next) << "a line missed without a skipped event in its place";
        ++next;
      }
    }
  };

  const std::string text(200, 'L');
  constexpr std::uint64_t kLines = 50000;  // 12 MB, far beyond any socket buffer
  for (std::uint64_t i = 0; i < kLines; ++i) {
    control.journalLine(text);
    // A stopped io_context would make poll return at once without running a handler, so it is
    // restarted before each poll.
    io.restart();
    io.poll();
    // Twenty lines make nearly 5 KB as events and 2000 bytes are read for them, so the backlog
    // keeps growing and the server has to skip, again and again.
    if (i % 20 == 0) {
      readSome(2000);  // about half of what is printed meanwhile
      if (HasFatalFailure()) return;
    }
  }
  asio::write(slow, asio::buffer(std::string_view(R"({"id":"late","request":"status"})"
                                                  "\n")));
  ASSERT_TRUE(runUntil(io,
                       [&] {
                         // Reading is part of the condition, so pumping and reading take turns.
                         // Each read makes room for the server's next write.
                         readSome(65536);
                         // The answer to subscribe was the first, so two means the late one is in.
                         // A failed numbering check ends the wait at once instead of letting it
                         // run out.
                         return HasFatalFailure() || answers.size() == 2;
                       }))
      << "the answer comes; heard up to " << next;
  EXPECT_EQ(answers[1]["id"], "late");
  // With all 50000 lines heard or counted next stands at 50001, the number the journal gives out
  // next. A smaller value would mean that the answer overtook lines or a count.
  EXPECT_EQ(answers[1]["heardUpTo"], answers[1]["status"]["journalNext"])
      << "every line before the answer heard or counted";
  // Without a single skip the numbering checks above would have passed trivially, so the test
  // insists that the reader did fall behind.
  EXPECT_GT(skippedEvents, 0u) << "it fell behind";
}

// Clients that go away in every way a socket can, many times over, each
// leaving while an answer to it is still being written. The channel must
// outlive them all and go on answering; under AddressSanitizer a connection
// freed too early shows as a report.
struct LeavingCase {
  const char* name;
  // Connects, misbehaves and leaves, all in one call. The server gets the Control and io as well,
  // for the ways of leaving that need it to run in between.
  void (*leave)(asio::io_context& io, Control& control, unsigned short port);
  int times;
};

constexpr std::string_view kStatusLine = "{\"request\":\"status\"}\n";

// io is not run in here, so the client has already closed when the server first accepts the
// connection and finds a request waiting in it.
void sendAndClose(asio::io_context& io, Control&, unsigned short port) {
  auto s = connectLocal(io, port);
  asio::write(s, asio::buffer(kStatusLine));
  s.close();
}

void sendAndReset(asio::io_context& io, Control&, unsigned short port) {
  auto s = connectLocal(io, port);
  asio::write(s, asio::buffer(kStatusLine));
  s.set_option(asio::socket_base::linger(true, 0));  // RST instead of FIN
  s.close();
}

void connectAndClose(asio::io_context& io, Control&, unsigned short port) {
  connectLocal(io, port).close();
}

// The line has no newline until all 2 MiB are out, so the server has to get through an
// endless-looking line while its client is about to go.
void sendLongLineAndClose(asio::io_context& io, Control&, unsigned short port) {
  auto s = connectLocal(io, port);
  // More than the socket buffers hold: the server must read while it goes.
  const std::string line(2 * 1024 * 1024, 'x');
  ErrorCode ec;
  // Non-blocking writes are needed because the server reads on this same thread. One blocking
  // write of this size would fill the buffers and never return.
  s.non_blocking(true, ec);
  std::size_t sent = 0;
  ASSERT_TRUE(runUntil(io, [&] {
    sent += s.write_some(asio::buffer(line.data() + sent, line.size() - sent), ec);
    // would_block means the buffers are full for now: write_some has returned 0 and the next round
    // tries again. Other errors end the wait, as the server may have closed the connection.
    return sent == line.size() || (ec && ec != asio::error::would_block);
  }));
  // The newline ends the long line and a good request follows it. The error is not looked at,
  // because the connection may be gone already.
  asio::write(s, asio::buffer(std::string("\n") + std::string(kStatusLine)), ec);
  s.close();
}

void subscribeAndVanish(asio::io_context& io, Control& control, unsigned short port) {
  auto s = connectLocal(io, port);
  asio::write(s, asio::buffer(std::string_view("{\"request\":\"subscribe\"}\n")));
  ASSERT_TRUE(runUntil(io, [&] { return control.clients() > 0; }));
  for (int i = 0; i < 50; ++i) {
    control.journalLine("linea " + std::to_string(i));
    if (i == 25) {
      s.set_option(asio::socket_base::linger(true, 0));
      s.close();
    }
    // Handlers get a turn after each line, so the writes and the news of the reset are spread
    // between the lines rather than all coming at the end.
    runFor(io, std::chrono::milliseconds(0));
  }
}

// The fixture already is a ::testing::Test, so the parameter comes through WithParamInterface.
// TestWithParam would bring in a second Test base.
class ClientsThatLeave : public ServerTest, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(ClientsThatLeave, NeverBringTheChannelDown) {
  for (int i = 0; i < GetParam().times; ++i) {
    GetParam().leave(io, control, port);
    // The short run lets the server meet each departure while it is fresh, with the next client
    // coming soon after.
    runFor(io, std::chrono::milliseconds(1));
  }
  // A connection that never noticed its client leaving would keep the count above zero and time
  // this out.
  ASSERT_TRUE(runUntil(io, [&] { return control.clients() == 0; }))
      << "every connection is closed once its client has gone";
  auto after = connect();
  after->send(R"({"id":"after","request":"status"})"
              "\n");
  ASSERT_TRUE(runUntil(io, [&] { return after->got.size() == 1; }));
  EXPECT_EQ(after->got[0]["id"], "after");
}

// The repeats make up for timing that differs from run to run. The two-megabyte case has just 3,
// as each of its rounds moves far more data.
INSTANTIATE_TEST_SUITE_P(
    Control, ClientsThatLeave,
    ::testing::Values(LeavingCase{"SendsAndClosesAtOnce", sendAndClose, 200},
                      LeavingCase{"SendsAndResets", sendAndReset, 100},
                      LeavingCase{"ConnectsAndCloses", connectAndClose, 50},
                      LeavingCase{"SendsTwoMegabytesAndCloses", sendLongLineAndClose, 3},
                      LeavingCase{"VanishesMidSubscribe", subscribeAndVanish, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that closes its sending side still hears every answer it asked
// for, then the channel closes the connection: printf ... | socat - TCP:...
TEST_F(ServerTest, AHalfClosedClientGetsItsAnswersThenTheEnd) {
  auto s = connectLocal(io, port);
  std::string requests;
  for (int i = 0; i < 100; ++i)
    requests += R"({"id":)" + std::to_string(i) +
                R"(,"request":"status"})"
                "\n";
  asio::write(s, asio::buffer(requests));
  // The server meets the end of the stream right behind the last request. It must not take that
  // for a client that has gone, since the other direction is still open.
  s.shutdown(asio::socket_base::shutdown_send);
  std::string got;
  ErrorCode end;
  s.non_blocking(true);
  ASSERT_TRUE(runUntil(io, [&] {
    // An empty non-blocking read gives would_block and adds nothing, and the wait goes on pumping.
    // Any other error, the expected end of file included, finishes it.
    std::array<char, 4096> chunk;
    got.append(chunk.data(), s.read_some(asio::buffer(chunk), end));
    return end && end != asio::error::would_block;
  }));
  // An orderly end is required. A reset would also end the loop, but could throw away answers not
  // yet read.
  EXPECT_EQ(end, asio::error::eof);
  std::istringstream lines(got);
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    // The ids were sent as 0 to 99, so comparing each with the line's index checks the order, and
    // the total after the loop checks that none is missing.
    EXPECT_EQ(json::parse(line)["id"], n);
  }
  EXPECT_EQ(n, 100);
  ASSERT_TRUE(runUntil(io, [&] { return control.clients() == 0; }));
}

TEST_F(ServerTest, UnixSocketPathIsServedAndRemovedAtClose) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("krv-control-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "control.sock").string();
  std::ofstream(dir / "not-a-socket") << "data";

  std::string error;
  // A path that names an ordinary file is refused with a reason, and the file must survive the
  // attempt.
  EXPECT_EQ(control.listen((dir / "not-a-socket").string(), error), "");
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(dir / "not-a-socket")) << "nothing else is ever deleted";

  // The "unix:" prefix only marks the kind of address: the one returned is the bare path, which
  // the client below connects to.
  ASSERT_EQ(control.listen("unix:" + path, error), path) << error;
  {
    // A path with a live listener is refused. The inner scope then destroys this second Control,
    // and the request that follows shows that its going did not take the first one's socket file
    // along.
    Control second(io, target);
    EXPECT_EQ(second.listen(path, error), "");
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
  }
  Client<asio::local::stream_protocol> c(io, asio::local::stream_protocol::endpoint(path));
  c.startReading();
  c.send(R"({"request":"status"})"
         "\n");
  ASSERT_TRUE(runUntil(io, [&] { return c.got.size() == 1; }));
  EXPECT_EQ(c.got[0]["ok"], true);

  // Closing has to remove the socket file too, as closing a Unix socket does not delete its path
  // by itself.
  control.close();
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}

TEST_F(ServerTest, AStaleSocketFileIsReplaced) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("krv-stale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "c.sock").string();
  {
    // A listener that goes away without removing its file, as a killed run does.
    asio::local::stream_protocol::acceptor left(io, asio::local::stream_protocol::endpoint(path));
  }
  // The test depends on the acceptor leaving its file behind. If it did not, the listen below
  // would find a free path and prove nothing.
  ASSERT_TRUE(std::filesystem::exists(path));
  std::string error;
  // The file is a socket, as in the "in use" case, but nobody listens on it any more, and that
  // difference decides between replacing and refusing.
  EXPECT_EQ(control.listen(path, error), path) << error;
  control.close();
  std::filesystem::remove_all(dir);
}

struct AddressCase {
  const char* name;
  const char* text;
  Reach reach;
  bool valid;
  // True when the text names a Unix socket path, false for an IP address. It is only looked at for
  // valid cases.
  bool local;
};

class Addresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, AreParsedAndKeptToLoopbackWhenAsked) {
  std::string error;
  const auto a = parseListenAddress(GetParam().text, GetParam().reach, error);
  // This has to be an ASSERT: if validity differs from what the case expects, the checks below
  // would look at the wrong branch.
  ASSERT_EQ(a.has_value(), GetParam().valid) << error;
  if (a) {
    EXPECT_EQ(!a->localPath.empty(), GetParam().local);
  } else {
    // A refusal must give its reason, because the caller has nothing else to show.
    EXPECT_FALSE(error.empty());
  }
}

// The same LAN address is refused under loopbackOnly and taken under anyExplicit, so reach alone
// decides there. Host names other than localhost are refused even under anyExplicit. Port 65536 is
// one past the largest, and "+80" is refused although many number parsers would take it.
// UnixTooLong does not fit the fixed-size path field of a socket address.
INSTANTIATE_TEST_SUITE_P(
    Control, Addresses,
    ::testing::Values(
        AddressCase{"Loopback", "127.0.0.1:0", Reach::loopbackOnly, true, false},
        AddressCase{"PortAlone", "5555", Reach::loopbackOnly, true, false},
        AddressCase{"Localhost", "localhost:5555", Reach::loopbackOnly, true, false},
        AddressCase{"Ipv6Loopback", "[::1]:5555", Reach::loopbackOnly, true, false},
        AddressCase{"OtherLoopback", "127.1.2.3:1", Reach::loopbackOnly, true, false},
        AddressCase{"AllInterfacesRefused", "0.0.0.0:5555", Reach::loopbackOnly, false, false},
        AddressCase{"LanRefused", "192.168.1.4:5555", Reach::loopbackOnly, false, false},
        AddressCase{"LanWhenExplicit", "192.168.1.4:5555", Reach::anyExplicit, true, false},
        AddressCase{"NameNotLookedUp", "printer.local:5555", Reach::anyExplicit, false, false},
        AddressCase{"PortTooBig", "127.0.0.1:65536", Reach::loopbackOnly, false, false},
        AddressCase{"PortMissing", "127.0.0.1:", Reach::loopbackOnly, false, false},
        AddressCase{"PortSigned", "127.0.0.1:+80", Reach::loopbackOnly, false, false},
        AddressCase{"UnixPrefix", "unix:ctl.sock", Reach::loopbackOnly, true, true},
        AddressCase{"UnixPath", "/tmp/krv/ctl.sock", Reach::loopbackOnly, true, true},
        AddressCase{"UnixEmpty", "unix:", Reach::loopbackOnly, false, false},
        AddressCase{"UnixTooLong",
                    "/tmp/"
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx/s",
                    Reach::loopbackOnly, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PeerCase {
  const char* name;
  const char* ip;
  bool local;
};

class Peers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(Peers, AreLocalOnlyOnLoopback) {
  const asio::ip::tcp::endpoint tcp(asio::ip::make_address(GetParam().ip), 40000);
  // The function takes a generic endpoint, which can hold any address family, so the TCP one is
  // copied over as its raw bytes and length.
  const asio::generic::stream_protocol::endpoint peer(tcp.data(), tcp.size());
  EXPECT_EQ(isLocalPeer(peer), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(Control, Peers,
                         ::testing::Values(PeerCase{"Ipv4Loopback", "127.0.0.1", true},
                                           PeerCase{"AnyOfTheLoopbackNet", "127.8.9.10", true},
                                           PeerCase{"Ipv6Loopback", "::1", true},
                                           PeerCase{"Ipv4LoopbackAsIpv6", "::ffff:127.0.0.1", true},
                                           PeerCase{"ContainerBridge", "10.88.0.1", false},
                                           PeerCase{"Ipv4AsIpv6", "::ffff:10.88.0.1", false},
                                           PeerCase{"Ipv6Lan", "fd00::5", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// It builds its own Control instead of using the fixture, whose SetUp would already have it
// listening on loopback.
TEST(ServerToken, EveryAddressOnlyWithAToken) {
  asio::io_context io;
  FakeTarget target;
  Control control{io, target};
  std::string error;
  EXPECT_EQ(control.listen("0.0.0.0:0", error), "");
  EXPECT_NE(error.find("not a loopback address"), std::string::npos) << error;

  // The same listen call that was refused above must succeed after this, so the token has to be
  // set before listening on every address.
  control.requireToken("0123456789abcdef");
  const std::string address = control.listen("0.0.0.0:0", error);
  ASSERT_FALSE(address.empty()) << error;
  // A client on this machine reaches the listener on every address without it.
  TcpClient local(io,
                  asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), portOf(address)));
  local.startReading();
  local.send("{\"request\":\"status\"}\n");
  ASSERT_TRUE(runUntil(io, [&] { return !local.got.empty(); }));
  // The request carries no token and is still answered, because the peer address is loopback even
  // though the listener is bound to all interfaces.
  EXPECT_EQ(local.got[0]["ok"], true) << local.got[0].dump();
  control.close();
}

}  // namespace
}  // namespace krv::test
