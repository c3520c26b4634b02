// The printer's end as a TCP endpoint, against real loopback sockets.
#include "line/tcp_host_line.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "event_loop.h"
#include "net/asio.h"

namespace krv {
namespace {

using namespace krv::test;
using namespace std::chrono_literals;
using asio::ip::tcp;

// Puts a listening TcpHostLine and its loopback clients on one io_context. The receiver records
// what arrives and answers each arrival with "ack:" and the same bytes, while the counters record
// hosts coming and going.
class TcpHostLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so address() is read after listen() to learn which
    // one clients must use.
    ASSERT_FALSE(line.listen("127.0.0.1:0"));
    port = portOf(line.address());
    line.setReceiver([this](std::string_view bytes) {
      received += bytes;
      line.write("ack:" + std::string(bytes));
    });
    line.onOpened = [this] { ++opened; };
    line.onLost = [this](const Failure& why) { lost.push_back(why); };
  }

  // Declared before the line, which is built on it and so has to be destroyed first.
  asio::io_context io;
  TcpHostLine line{io};
  unsigned short port = 0;
  std::string received;
  int opened = 0;
  std::vector<Failure> lost;
};

TEST_F(TcpHostLineTest, RawBytesBothWays) {
  auto host = connectLocal(io, port);
  ASSERT_TRUE(runUntil(io, [&] { return opened == 1; }));
  EXPECT_TRUE(line.isOpen());
  // The literal is split so that the zeros are not read as part of the \x03 escape. It makes 8
  // bytes, and the 4 of "ack:" bring the answer to 12.
  asio::write(host, asio::buffer(std::string("\x02!{\x03"
                                             "0000",
                                             8)));
  ASSERT_TRUE(runUntil(io, [&] { return received.size() == 8; }));
  EXPECT_EQ(readWhileRunning(io, host, 12), std::string("ack:\x02!{\x03"
                                                        "0000",
                                                        12));
}

TEST_F(TcpHostLineTest, ASecondHostIsToldAndClosedTheFirstKeepsTheLine) {
  auto first = connectLocal(io, port);
  ASSERT_TRUE(runUntil(io, [&] { return opened == 1; }));
  auto second = connectLocal(io, port);
  ErrorCode end;
  // Asking for one byte more than the message keeps the read going until the connection ends,
  // which is how the eof gets into `end`.
  EXPECT_EQ(readWhileRunning(io, second, TcpHostLine::kBusy.size() + 1, &end), TcpHostLine::kBusy);
  EXPECT_EQ(end, asio::error::eof) << "closed after the message";
  asio::write(first, asio::buffer(std::string("x")));
  EXPECT_EQ(readWhileRunning(io, first, 5), "ack:x");
  EXPECT_EQ(opened, 1);
}

TEST_F(TcpHostLineTest, TheHostLeavesAndComesBack) {
  {
    auto host = connectLocal(io, port);
    ASSERT_TRUE(runUntil(io, [&] { return opened == 1; }));
    host.close();
  }
  ASSERT_TRUE(runUntil(io, [&] { return lost.size() == 1; }));
  EXPECT_FALSE(line.isOpen());
  EXPECT_FALSE(line.write("nobody")) << "nothing is queued for a host that is not there";
  // No second listen() is needed: the line goes on accepting after its host has left.
  auto again = connectLocal(io, port);
  ASSERT_TRUE(runUntil(io, [&] { return opened == 2; }));
  asio::write(again, asio::buffer(std::string("y")));
  EXPECT_EQ(readWhileRunning(io, again, 5), "ack:y");
}

TEST_F(TcpHostLineTest, HeldRepliesLeaveInOrderAfterTheirDelay) {
  auto host = connectLocal(io, port);
  ASSERT_TRUE(runUntil(io, [&] { return opened == 1; }));
  // Without a receiver no "ack:" can mix with the two replies written below.
  line.setReceiver({});
  ASSERT_TRUE(line.writeAfter(50, "first"));
  ASSERT_TRUE(line.write("second"));
  EXPECT_TRUE(line.replyGoingOut());
  // "second" has no delay of its own but waits behind the held "first", so the 5 and 6 bytes
  // arrive as one run of 11.
  EXPECT_EQ(readWhileRunning(io, host, 11), "firstsecond");
}

TEST(TcpHostLine, AnAddressInUseOrMalformedIsRefused) {
  asio::io_context io;
  TcpHostLine a(io), b(io);
  ASSERT_FALSE(a.listen("127.0.0.1:0"));
  // `a` is still listening here, so its resolved address, with the real port in place of 0, is
  // taken.
  const std::optional<Failure> inUse = b.listen(a.address());
  ASSERT_TRUE(inUse);
  EXPECT_EQ(inUse->code, std::errc::address_in_use);
  // Ports end at 65535, so 99999 is refused, as is a path that has no host and port.
  EXPECT_TRUE(b.listen("127.0.0.1:99999"));
  EXPECT_TRUE(b.listen("/tmp/sock"));
}

}  // namespace
}  // namespace krv
