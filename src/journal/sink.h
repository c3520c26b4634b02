#pragma once

#include <string_view>

namespace krv {

// Where journal lines go. The window's sink appends the line, lets pending
// events run and repaints before returning; headless sinks just write.
// Lines are 8-bit Windows-1252 text without a line terminator.
class JournalSink {
 public:
  virtual ~JournalSink() = default;
  virtual void printLine(std::string_view line) = 0;
};

}  // namespace krv
