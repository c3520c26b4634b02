#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "link/protocol.h"

namespace krv {

// One complete request frame as the host sent it.
struct Request {
  std::string head;         // the first four bytes at the cut: echoed in the reply
  std::string payload;      // between the sequence character and the ETX
  std::size_t lineBytes{};  // its length on the line, check characters included
};

// Bytes in, complete requests out, as the one reader of frames cuts them
// (link/frame_reading.h). Owns the receive buffer and keeps it bounded.
// Knows nothing of commands or answers.
class Framer {
 public:
  // Bytes kept while no STX has been seen (the newest ones).
  static constexpr std::size_t kMaxNoise = 260;
  // Hard bound on what is held after the current frame (several frames that
  // arrived together wait here until they are taken, one next() each).
  static constexpr std::size_t kMaxPending = 64 * 1024;

  void append(std::string_view bytes) { rxBuffer_.append(bytes); }
  // The complete frame at the head of the buffer, if there is one. It
  // leaves the buffer at once, so it is never handed out twice; its ETX and
  // check characters stay until the next STX cuts them away.
  std::optional<Request> next();
  // What has been received and not yet consumed.
  const std::string& rxBuffer() const { return rxBuffer_; }
  // Empties the buffer (start-up, or the port reopened).
  void reset() { rxBuffer_.clear(); }

 private:
  std::string rxBuffer_;
};

}  // namespace krv
