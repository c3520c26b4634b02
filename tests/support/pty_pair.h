#pragma once

#include <unistd.h>

#include <filesystem>

#include "platform/port_pair.h"

namespace krv::test {

// Tests that need a pty pair skip with this when socat is not there
// (looked for where the program looks: on PATH, then /usr/bin).
inline bool socatInstalled() {
  return ::access(socatPath().c_str(), X_OK) == 0;
}
inline constexpr const char* kNoSocat = "socat is not installed: no pty pair to test over";

// A socat pair the test starts and ends (and waits for), made as the
// program makes its own.
class Pair {
 public:
  explicit Pair(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~Pair() { stop(); }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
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
