#pragma once

#include <functional>
#include <string_view>

namespace krv {

// The --trace file: one line per read from the port and per write to it,
//   <ms since start> <RX|TX> <hex bytes> | <printable text>
// so a session with a host can be replayed or diffed afterwards. A write is
// logged whole once its last byte has left, after any hold from pacing or a
// fault, so a paced reply is one line as an unpaced one is. Injected
// faults get a line of their own, `<ms> FAULT <what>`, where they strike.
class TrafficLog {
 public:
  // `write` takes each whole line, line feed included.
  TrafficLog(std::function<void(std::string_view line)> write,
             std::function<long long()> millisSinceStart)
      : write_(std::move(write)), millis_(std::move(millisSinceStart)) {}

  void received(std::string_view bytes) { line("RX", bytes); }
  void sent(std::string_view bytes) { line("TX", bytes); }
  void fault(std::string_view what);
  // A finding of --check-host: `<ms> CHECK <what>`.
  void check(std::string_view what);

 private:
  void line(std::string_view direction, std::string_view bytes);
  void note(std::string_view kind, std::string_view what);

  std::function<void(std::string_view line)> write_;
  std::function<long long()> millis_;
};

}  // namespace krv
