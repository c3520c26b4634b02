// The printer's end as a TCP endpoint, against real loopback sockets.
#include "session/tcp_host_line.h"

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace krv {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

class TcpHostLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(line.listen("127.0.0.1:0"), "");
    port =
        static_cast<unsigned short>(std::stoi(line.address().substr(line.address().find(':') + 1)));
    line.setReceiver([this](std::string_view bytes) {
      received += bytes;
      line.write("ack:" + std::string(bytes));
    });
    line.onOpened = [this] { ++opened; };
    line.onLost = [this](const std::string& why) { lost.push_back(why); };
  }

  tcp::socket connect() {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    return s;
  }

  bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      io.restart();
      io.run_one_for(20ms);
    }
    return true;
  }

  // Reads exactly `n` bytes while the line's side keeps running.
  std::string readSome(tcp::socket& s, std::size_t n) {
    std::string got;
    pumpUntil([&] {
      std::error_code ec;
      const std::size_t ready = s.available(ec);
      if (ready > 0) {
        std::string chunk(std::min(ready, n - got.size()), '\0');
        chunk.resize(s.read_some(asio::buffer(chunk), ec));
        got += chunk;
      }
      return got.size() >= n || ec;
    });
    return got;
  }

  // Declared before line, which refers to it, and so destroyed after it.
  asio::io_context io;
  TcpHostLine line{io};
  unsigned short port = 0;
  std::string received;
  int opened = 0;
  std::vector<std::string> lost;
};

TEST_F(TcpHostLineTest, RawBytesBothWays) {
  auto host = connect();
  ASSERT_TRUE(pumpUntil([&] { return opened == 1; }));
  EXPECT_TRUE(line.isOpen());
  asio::write(host, asio::buffer(std::string("\x02!{\x03"
                                             "0000",
                                             8)));
  ASSERT_TRUE(pumpUntil([&] { return received.size() == 8; }));
  EXPECT_EQ(readSome(host, 12), std::string("ack:\x02!{\x03"
                                            "0000",
                                            12));
}

TEST_F(TcpHostLineTest, ASecondHostIsToldAndClosedTheFirstKeepsTheLine) {
  auto first = connect();
  ASSERT_TRUE(pumpUntil([&] { return opened == 1; }));
  auto second = connect();
  const std::string told = readSome(second, TcpHostLine::kBusy.size());
  EXPECT_EQ(told, TcpHostLine::kBusy);
  std::error_code ec;
  char byte;
  pumpUntil([&] { return second.available(ec) > 0 || ec; });
  second.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof) << "closed after the message";
  asio::write(first, asio::buffer(std::string("x")));
  EXPECT_EQ(readSome(first, 5), "ack:x");
  EXPECT_EQ(opened, 1);
}

TEST_F(TcpHostLineTest, TheHostLeavesAndComesBack) {
  {
    auto host = connect();
    ASSERT_TRUE(pumpUntil([&] { return opened == 1; }));
    host.close();
  }
  ASSERT_TRUE(pumpUntil([&] { return lost.size() == 1; }));
  EXPECT_FALSE(line.isOpen());
  EXPECT_FALSE(line.write("nobody")) << "nothing is queued for a host that is not there";
  auto again = connect();
  ASSERT_TRUE(pumpUntil([&] { return opened == 2; }));
  asio::write(again, asio::buffer(std::string("y")));
  EXPECT_EQ(readSome(again, 5), "ack:y");
}

TEST_F(TcpHostLineTest, HeldRepliesLeaveInOrderAfterTheirDelay) {
  auto host = connect();
  ASSERT_TRUE(pumpUntil([&] { return opened == 1; }));
  line.setReceiver({});
  ASSERT_TRUE(line.writeAfter(50, "first"));
  ASSERT_TRUE(line.write("second"));
  EXPECT_TRUE(line.replyGoingOut());
  EXPECT_EQ(readSome(host, 11), "firstsecond");
}

TEST(TcpHostLine, AnAddressInUseOrMalformedIsRefused) {
  asio::io_context io;
  TcpHostLine a(io), b(io);
  ASSERT_EQ(a.listen("127.0.0.1:0"), "");
  EXPECT_NE(b.listen(a.address()).find("cannot listen on"), std::string::npos);
  // Ports end at 65535.
  EXPECT_NE(b.listen("127.0.0.1:99999"), "");
  EXPECT_NE(b.listen("/tmp/sock"), "");
}

}  // namespace
}  // namespace krv
