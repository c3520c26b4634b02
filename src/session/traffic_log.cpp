/*
 * Turns traffic and events into trace lines and passes them to the `write` callback. Bytes go
 * through line() and named events through note(); both stamp the time when called and end in
 * put(), which sends the pending header ahead of the first of them.
 */
#include "session/traffic_log.h"

#include <string>

#include "link/trace_format.h"
#include "platform/text_file.h"

namespace krv {

TrafficLog::TrafficLog(std::function<void(std::string_view line)> write,
                       std::function<long long()> millisSinceStart, std::string_view clock)
    : write_(std::move(write)), millis_(std::move(millisSinceStart)) {
  head_ = traceFirstLine() + std::string(textFileLineEnd());
  if (!clock.empty()) head_ += traceHeaderLine("clock", clock) + std::string(textFileLineEnd());
}

void TrafficLog::put(std::string text) {
  // An empty head_ means the header has gone out. Clearing it after the write makes it appear
  // once, in a call of its own that may carry two lines.
  if (!head_.empty()) {
    write_(head_);
    head_.clear();
  }
  write_(text + std::string(textFileLineEnd()));
}

void TrafficLog::line(std::string_view direction, std::string_view bytes) {
  put(traceBytesLine(millis_(), direction, bytes));
}

void TrafficLog::note(std::string_view kind, std::string_view what) {
  put(traceNoteLine(millis_(), kind, what));
}

void TrafficLog::fault(std::string_view what) {
  note("FAULT", what);
}

void TrafficLog::check(std::string_view what) {
  note("CHECK", what);
}

void TrafficLog::journal(std::string_view utf8Line) {
  note("JOURNAL", utf8Line);
}

}  // namespace krv
