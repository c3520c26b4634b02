#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/faults.h"
#include "link/port.h"

namespace krv {

inline constexpr char STX = 2;
inline constexpr char ETX = 3;
inline constexpr char FS = 28;
inline constexpr char DC2 = 18;

// What the link hands a complete frame to. execCommand() may throw; the
// link then consumes the frame, sends no reply and reports the message.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  virtual std::string execCommand(std::string_view payload) = 0;
  // The fiscal status word sent in every reply; the link turns it into
  // "8620" when an answer contains "ERROR".
  virtual std::string& fiscalStatus() = 0;
  // Trace points: the whole receive buffer after each arrival, and each
  // reply after it has been written.
  virtual void traceReceived(std::string_view /*rxBuffer*/) {}
  virtual void traceSent(std::string_view /*reply*/) {}
};

// Sum of the reply's bytes as unsigned 8-bit values into a 32-bit integer,
// upper-case hexadecimal, at least four digits (five or more past FFFF).
std::string replyChecksum(std::string_view reply);

// The full reply frame for an answer: head (the first four characters of
// the receive buffer), "0080", FS, status word, then ETX alone for "1" or
// FS + answer + ETX otherwise, then the checksum.
std::string buildReply(std::string_view head, std::string_view fiscalStatus,
                       std::string_view answer);

// The printer's end of the serial line: collects bytes, cuts out one frame
// per arrival, has it executed and writes the framed reply.
class HostLink {
 public:
  // A frame's ETX must lie within this many characters of its STX.
  static constexpr std::size_t kMaxFrame = 260;
  // Bytes kept while no STX has been seen (the newest ones).
  static constexpr std::size_t kMaxNoise = 260;
  // Hard bound on what is held after the current frame (several frames that
  // arrived together wait here for the next arrival, as on the printer).
  static constexpr std::size_t kMaxPending = 64 * 1024;

  static constexpr std::string_view kOutputFull =
      "Output buffer is full. Please check comm status.";

  // Replies go out through `port`, which applies any injected faults and
  // line pacing on the way.
  HostLink(FrameHandler& handler, ShapedPort& port) : handler_(handler), port_(port) {}

  // One arrival of characters from the port (the OnRxChar event). Handles
  // at most one complete frame. Never throws: errors raised by the command
  // or by the port go to onError.
  void serRxChar(std::string_view received);

  // Empties the receive buffer (start-up, or the port reopened).
  void reset() { rxBuffer.clear(); }

  // Reports errors that the window shows in its error box.
  std::function<void(const std::string& message)> onError;
  std::string rxBuffer;

 private:
  // Drops noise and given-up frames; returns the ETX index of a complete
  // frame at the head of rxBuffer, or npos when none is complete yet.
  std::size_t cutToFrame();
  void report(const std::string& message);

  FrameHandler& handler_;
  ShapedPort& port_;
};

}  // namespace krv
