#include "platform/port_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "session_support.h"
#include "text/catalog.h"

using namespace krv;
using namespace krv::test;

namespace {

// What the set-up says of a result, as the window says it.
std::string said(const PortPairResult& made) {
  if (!made.problem) return {};
  SessionEvent e{SessionEvent::What::pairSetup};
  e.pairNote = made.problem;
  return windowText(e).text;
}

class PortPairTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!socatInstalled()) GTEST_SKIP() << kNoSocat;
    dir_ = std::filesystem::temp_directory_path() /
           ("krvsim-pair-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    endPortPair(pid_);
    std::filesystem::remove_all(dir_);
  }

  void create(const std::filesystem::path& dir) {
    const PortPairResult made = createPortPair(dir, /*detached=*/false);
    ASSERT_TRUE(made.ok) << said(made);
    ASSERT_GT(made.pid, 0);
    pid_ = made.pid;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

int openEnd(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_RDWR | O_NOCTTY);
}

// Bytes written at one end arrive unchanged at the other (raw, no echo).
void expectCarried(int from, int to, const std::string& bytes) {
  ASSERT_EQ(::write(from, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::string got;
  char buf[256];
  while (got.size() < bytes.size()) {
    const ssize_t n = ::read(to, buf, sizeof buf);
    ASSERT_GT(n, 0) << std::strerror(errno);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, bytes);
}

TEST_F(PortPairTest, CarriesBytesBothWaysAndSurvivesTheHostReopening) {
  create(dir_);
  const PortPairPaths paths = portPairPaths(dir_);
  EXPECT_EQ(paths.printerEnd, dir_ / "COM97");
  EXPECT_EQ(paths.hostEnd, dir_ / "COM96");
  EXPECT_TRUE(portPairAlive(dir_));

  const int printer = openEnd(paths.printerEnd);
  ASSERT_GE(printer, 0);
  const std::string frame("\x02!{\x1c\x03\r\n\x11\x13\x7f\xff", 11);  // nothing is cooked
  for (int round = 0; round < 3; ++round) {
    const int host = openEnd(paths.hostEnd);
    ASSERT_GE(host, 0);
    expectCarried(host, printer, frame);
    expectCarried(printer, host, "\x12\x12\x12");
    ::close(host);
  }
  ::close(printer);
  EXPECT_TRUE(portPairAlive(dir_));
}

TEST_F(PortPairTest, ASecondRequestLeavesTheLivePairAlone) {
  create(dir_);
  const PortPairResult again = createPortPair(dir_, false);
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.pid, -1);
}

TEST_F(PortPairTest, EndingRemovesTheLinksAndReapsSocat) {
  create(dir_);
  endPortPair(pid_);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "COM97")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "COM96")));
  EXPECT_FALSE(portPairAlive(dir_));
  EXPECT_EQ(::kill(pid_, 0), -1);  // reaped, not a zombie
  pid_ = -1;
}

TEST_F(PortPairTest, LinksLeftByAKilledSocatAreReplacedAndCleared) {
  create(dir_);
  ::kill(pid_, SIGKILL);  // no chance to remove its links
  // endPortPair reaps it; until then it is our zombie, so the links dangle.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (portPairAlive(dir_) && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
  EXPECT_FALSE(portPairAlive(dir_));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "COM97"));
  endPortPair(pid_);
  pid_ = -1;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "COM97")));

  std::filesystem::create_symlink("/dev/pts/nonexistent", dir_ / "COM97");
  create(dir_);
  EXPECT_TRUE(portPairAlive(dir_));
}

// A simulator looks at its pair now and then and makes it again once it
// is said to have ended.
TEST_F(PortPairTest, AnEndedPairIsSaidOnceReapedAndItsLinksCleared) {
  create(dir_);
  EXPECT_EQ(portPairEnded(pid_), "");  // still running
  ::kill(pid_, SIGKILL);
  std::string how;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((how = portPairEnded(pid_)).empty() && std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
  }
  EXPECT_EQ(how, "signal 9");
  EXPECT_EQ(::kill(pid_, 0), -1);  // reaped, not a zombie
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "COM97")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "COM96")));
  // No longer ours: its number may be a stranger's now.
  EXPECT_EQ(portPairEnded(pid_), "");
  pid_ = -1;
  create(dir_);
  EXPECT_TRUE(portPairAlive(dir_));
}

TEST_F(PortPairTest, AFileInTheWayIsNeverReplaced) {
  std::ofstream(dir_ / "COM96") << "host notes";
  const PortPairResult made = createPortPair(dir_, false);
  EXPECT_FALSE(made.ok);
  ASSERT_TRUE(made.problem);
  EXPECT_EQ(made.problem->kind, PairNote::Kind::notALink);
  EXPECT_NE(said(made).find("COM96"), std::string::npos) << said(made);
  std::ifstream in(dir_ / "COM96");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "host notes");
}

TEST_F(PortPairTest, FolderNamesWithSocatSyntaxCharacters) {
  const auto odd = dir_ / "a,b:c!d 'e'";
  std::filesystem::create_directories(odd);
  create(odd);
  EXPECT_TRUE(portPairAlive(odd));
  EXPECT_FALSE(portPairAlive(dir_));
}

TEST_F(PortPairTest, AMissingFolderIsNamed) {
  const PortPairResult made = createPortPair(dir_ / "missing", false);
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(said(made), "No existe: " + (dir_ / "missing").string());
}

TEST_F(PortPairTest, NeverSignalsAProcessItDidNotStart) {
  const pid_t stranger = ::fork();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    ::pause();
    ::_exit(0);
  }
  endPortPair(stranger);
  EXPECT_EQ(portPairEnded(stranger), "");
  int status = 0;
  EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0);  // still running, not reaped
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, &status, 0);
}

}  // namespace
