#pragma once

#include <functional>
#include <ostream>
#include <string_view>

#include "link/port.h"

namespace krv {

// The --trace file: one line per read from the port and per write to it,
//   <ms since start> <RX|TX> <hex bytes> | <printable text>
// so a session with a host can be replayed or diffed afterwards.
class TrafficLog {
 public:
  TrafficLog(std::ostream& out, std::function<long long()> millisSinceStart)
      : out_(out), millis_(std::move(millisSinceStart)) {}

  void received(std::string_view bytes) { line("RX", bytes); }
  void sent(std::string_view bytes) { line("TX", bytes); }

 private:
  void line(std::string_view direction, std::string_view bytes);

  std::ostream& out_;
  std::function<long long()> millis_;
};

// Logs what the core writes (replies and the raw DC2 bytes) on its way out.
class LoggingPort : public Port {
 public:
  LoggingPort(Port& inner, TrafficLog* log) : inner_(inner), log_(log) {}
  bool write(std::string_view bytes) override {
    if (log_) log_->sent(bytes);
    return inner_.write(bytes);
  }
  void setLog(TrafficLog* log) { log_ = log; }

 private:
  Port& inner_;
  TrafficLog* log_;
};

}  // namespace krv
