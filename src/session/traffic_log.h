#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace krv {

// The --trace file (and the tap's recording), in the trace format of
// link/trace_format.h: a first line naming its version, the printer's clock
// at its start, then one line per read from the port and per write to it,
//   <ms since start> <RX|TX> <hex bytes> | <printable text>
// so a session with a host can be replayed or explained afterwards. A write
// is logged whole once its last byte has left, after any hold from pacing
// or a fault, so a paced reply is one line as an unpaced one is. Injected
// faults, host checks and printed journal lines get lines of their own
// where they happen: `<ms> FAULT|CHECK|JOURNAL <text>`.
class TrafficLog {
 public:
  // `write` takes each whole line, line end included. The first lines go
  // ahead of the first event, so a file that cannot be written is found
  // when there is traffic, as it always was. `clock`: the printer's clock at the start,
  // "YYYY-MM-DD HH:MM:SS", or empty when it is not known.
  TrafficLog(std::function<void(std::string_view line)> write,
             std::function<long long()> millisSinceStart, std::string_view clock = {});

  void received(std::string_view bytes) { line("RX", bytes); }
  void sent(std::string_view bytes) { line("TX", bytes); }
  void fault(std::string_view what);
  // A finding of --check-host: `<ms> CHECK <what>`.
  void check(std::string_view what);
  // A line the printer printed, in UTF-8.
  void journal(std::string_view utf8Line);

 private:
  void line(std::string_view direction, std::string_view bytes);
  void note(std::string_view kind, std::string_view what);
  void put(std::string text);

  std::function<void(std::string_view line)> write_;
  std::function<long long()> millis_;
  std::string head_;  // the version and header lines, until the first event
};

}  // namespace krv
