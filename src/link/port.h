#pragma once

#include <string_view>

namespace krv {

// The serial line as the core sees it. write() queues the bytes and returns
// at once; false means they could not be queued (output buffer full, port
// gone). Replies treat false as an error, raw DC2 writes ignore it.
class Port {
 public:
  virtual ~Port() = default;
  virtual bool write(std::string_view bytes) = 0;
  // Sends `bytes` once `delayMs` has passed, and holds every later write
  // back behind them: bytes always leave in the order they were written.
  // Used only by line pacing and injected faults; a port that cannot wait
  // sends at once.
  virtual bool writeAfter(int delayMs, std::string_view bytes) {
    (void)delayMs;
    return write(bytes);
  }
};

}  // namespace krv
