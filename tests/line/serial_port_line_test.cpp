/*
 * Runs SerialPortLine against one end of a linked pair of ports while a HostEnd plays the host on
 * the other. Each test starts from a fresh folder and a running pair, then drives the shared
 * io_context by hand with runUntil or runHandlers, so the line's callbacks run only inside those
 * calls. Stopping and restarting the pair stands in for a device that is missing or goes away.
 */
#include "line/serial_port_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session_support.h"

using namespace krv;
using namespace krv::test;

namespace {

class SerialPortLineTest : public testing::Test {
 protected:
  // GTEST_SKIP returns from here before the pair is made, and gtest then leaves out the test body
  // but still runs TearDown.
  void SetUp() override {
    if (!socatInstalled()) GTEST_SKIP() << kNoSocat;
    dir_ = freshFolder("krvsim-line");
    pair_ = std::make_unique<Pair>(dir_);
    ASSERT_TRUE(pair_->start());
  }
  // After a skip pair_ is still null, which reset() accepts. The pair goes first because it was
  // built on the folder removed next.
  void TearDown() override {
    pair_.reset();
    std::filesystem::remove_all(dir_);
  }

  asio::io_context io_;
  std::filesystem::path dir_;
  std::unique_ptr<Pair> pair_;
};

TEST_F(SerialPortLineTest, ArrivalsKeepTheirOrderAndRepliesGoBack) {
  SerialPortLine line(io_);
  ASSERT_FALSE(line.open(pair_->printerEnd().string()));
  HostEnd host(pair_->hostEnd());
  std::string got;
  std::string tapped;
  std::string tappedOut;
  line.setTaps([&](std::string_view b) { tapped.append(b); },
               [&](std::string_view b) { tappedOut.append(b); });
  line.setReceiver([&](std::string_view received) {
    got.append(received);
    line.write(std::string("<") + std::string(received) + ">");
  });
  EXPECT_TRUE(host.send("ab"));
  ASSERT_TRUE(runUntil(io_, [&] { return got == "ab"; }));
  // Sent only once "ab" has come in, so the two cannot merge into one arrival. Each arrival is
  // answered in its own brackets: 4 bytes for "<ab>" and 3 for "<c>" make the 7 waited for.
  EXPECT_TRUE(host.send("c"));
  ASSERT_TRUE(runUntil(io_, [&] { return host.poll().size() == 7; })) << host.poll();
  EXPECT_EQ(host.poll(), "<ab><c>");
  EXPECT_EQ(tapped, "abc");
  EXPECT_EQ(tappedOut, "<ab><c>");
  EXPECT_EQ(line.bytesReceived(), 3u);
}

TEST_F(SerialPortLineTest, AReceiverThatRaisesIsReportedAndTheLineGoesOn) {
  SerialPortLine line(io_);
  ASSERT_FALSE(line.open(pair_->printerEnd().string()));
  HostEnd host(pair_->hostEnd());
  std::vector<std::string> errors;
  std::string got;
  line.onReceiverError = [&](const std::string& what) { errors.push_back(what); };
  line.setReceiver([&](std::string_view received) {
    if (received == "x") throw std::runtime_error("bad arrival");
    got.append(received);
  });
  EXPECT_TRUE(host.send("x"));
  ASSERT_TRUE(runUntil(io_, [&] { return !errors.empty(); }));
  EXPECT_TRUE(host.send("y"));
  ASSERT_TRUE(runUntil(io_, [&] { return got == "y"; }));
  EXPECT_EQ(errors, std::vector<std::string>{"bad arrival"});
}

TEST_F(SerialPortLineTest, AMissingDeviceIsRetriedUntilItAppears) {
  pair_->stop();
  SerialPortLine line(io_);
  line.setRetryInterval(50);
  int opened = 0;
  line.onOpened = [&] { ++opened; };
  // A failed open() returns its reason and also leaves the line retrying every 50 ms, so the test
  // never calls open() again.
  const std::optional<Failure> why = line.open(pair_->printerEnd().string());
  ASSERT_TRUE(why);
  EXPECT_EQ(why->code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(line.isOpen());
  EXPECT_FALSE(line.write("x"));
  ASSERT_TRUE(runHandlers(io_, 3));  // three retries, the device still missing
  EXPECT_EQ(opened, 0);
  ASSERT_TRUE(pair_->start());
  ASSERT_TRUE(runUntil(io_, [&] { return opened == 1; }));
  EXPECT_TRUE(line.isOpen());
}

TEST_F(SerialPortLineTest, ALostPortIsReportedOnceAndReopened) {
  SerialPortLine line(io_);
  line.setRetryInterval(50);
  std::vector<Failure> lost;
  int opened = 0;
  std::string got;
  line.onLost = [&](const Failure& why) { lost.push_back(why); };
  line.onOpened = [&] { ++opened; };
  line.setReceiver([&](std::string_view received) { got.append(received); });
  ASSERT_FALSE(line.open(pair_->printerEnd().string()));

  pair_->stop();
  ASSERT_TRUE(runUntil(io_, [&] { return !line.isOpen(); }));
  EXPECT_FALSE(line.write("x"));
  ASSERT_TRUE(runHandlers(io_, 4));  // several retries while it is gone
  EXPECT_EQ(lost.size(), 1u);
  // Still 0 although the first open() succeeded: onOpened tells of a port opened by a retry, not
  // of a direct open() that worked.
  EXPECT_EQ(opened, 0);

  ASSERT_TRUE(pair_->start());
  ASSERT_TRUE(runUntil(io_, [&] { return opened == 1; }));
  HostEnd host(pair_->hostEnd());
  EXPECT_TRUE(host.send("back"));
  ASSERT_TRUE(runUntil(io_, [&] { return got == "back"; }));
  EXPECT_TRUE(line.write("ok"));
  ASSERT_TRUE(runUntil(io_, [&] { return host.poll() == "ok"; }));
  EXPECT_EQ(lost.size(), 1u);
}

TEST_F(SerialPortLineTest, HeldBytesGoWithAClosedLineAndCountAgainstTheLimit) {
  SerialPortLine line(io_);
  ASSERT_FALSE(line.open(pair_->printerEnd().string()));
  HostEnd host(pair_->hostEnd());
  EXPECT_TRUE(line.writeAfter(100, "stale"));
  EXPECT_TRUE(line.write("behind"));  // queued behind the held bytes
  EXPECT_EQ(line.heldWrites(), 2u);
  line.close();
  EXPECT_EQ(line.heldWrites(), 0u);
  ASSERT_FALSE(line.open(pair_->printerEnd().string()));
  EXPECT_TRUE(line.write("new"));
  // Both earlier pieces were dropped by close(), so the first three bytes to reach the host must
  // be "new".
  ASSERT_TRUE(runUntil(io_, [&] { return host.poll().size() >= 3; }));
  EXPECT_EQ(host.poll(), "new");

  // One such piece fits the limit but two pass it: a limit of 10 would give 6 and 12. The 10 s
  // delay keeps the first one held.
  const std::string big(SerialPortLine::kMaxQueuedOutput / 2 + 1, 'x');
  EXPECT_TRUE(line.writeAfter(10000, big));
  EXPECT_FALSE(line.writeAfter(0, big));
  EXPECT_FALSE(line.write(big));
  EXPECT_EQ(line.heldWrites(), 1u);
}

}  // namespace
