#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "event_loop.h"
#include "fakes.h"
#include "host_end.h"
#include "platform/port_pair.h"

namespace krv::test {

// A folder of its own per test, removed afterwards.
inline std::filesystem::path freshFolder(const std::string& prefix) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name) {
    // Parameterized tests have names with slashes, such as Replies/ShapeTest, which would
    // otherwise nest folders.
    if (c == '/') c = '_';
  }
  auto dir = std::filesystem::temp_directory_path() /
             (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Tests that need a pty pair skip with this when socat is not there
// (looked for where the program looks: on PATH, then /usr/bin).
inline bool socatInstalled() {
  return ::access(socatPath().c_str(), X_OK) == 0;
}
inline constexpr const char* kNoSocat = "socat is not installed: no pty pair to test over";

// A socat pair the test starts and ends.
class Pair {
 public:
  explicit Pair(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~Pair() { stop(); }
  bool start() {
    const PortPairResult made = createPortPair(dir_, /*detached=*/false);
    pid_ = made.pid;
    return made.ok;
  }
  void stop() {
    endPortPair(pid_);
    pid_ = -1;
  }
  std::filesystem::path printerEnd() const { return portPairPaths(dir_).printerEnd; }
  std::filesystem::path hostEnd() const { return portPairPaths(dir_).hostEnd; }

 private:
  std::filesystem::path dir_;
  int pid_ = -1;
};

}  // namespace krv::test
