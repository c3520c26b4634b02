#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace krv {

// The time a held write waits on: now() and one wake-up at a time. The
// line uses a steady timer of its event loop; tests move time by hand.
class WriteTimer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~WriteTimer() = default;
  virtual TimePoint now() const = 0;
  // Calls `wake` once `when` has come; replaces an earlier request.
  virtual void wakeAt(TimePoint when, std::function<void()> wake) = 0;
  virtual void cancel() = 0;
};

// Every write on its way to the port, and the time it leaves. Bytes leave
// in the order they were added, each piece `delay` after the piece ahead
// of it left (or after now, when nothing is held), so a reply cut in two
// keeps its pause however long the first piece waited, and nothing ever
// leaves before its time.
//
// With a line speed set, the queue also plays the line: each byte leaves
// once its own time on the wire has passed after the byte ahead of it, and
// nothing leaves before the bytes received so far would have arrived. A
// host then sees a reply trickle in as from hardware, so its time-outs
// between characters are tried as well as its time-out for the whole reply.
class HeldWrites {
 public:
  using Send = std::function<void(std::string_view bytes)>;

  // `send` gets the bytes as they leave; `left` gets each piece whole once
  // its last byte has gone (for logs that want one line per write).
  HeldWrites(WriteTimer& timer, Send send, Send left = {})
      : timer_(timer), send_(std::move(send)), left_(std::move(left)) {}

  // Bytes a second at 10 bits a byte; 0: no line time, bytes leave at once.
  void setBaud(int baud);
  // The host's bytes arrived now; replies wait for their time on the line.
  void received(std::size_t bytes);

  // Sends at once what is due now and nothing is ahead of.
  void add(std::chrono::milliseconds delay, std::string_view bytes);
  // Drops everything held (the port closed or gone).
  void clear();

  bool empty() const { return held_.empty(); }
  std::size_t count() const { return held_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  using Duration = std::chrono::nanoseconds;
  void sendDue();
  void arm();

  struct Piece {
    WriteTimer::TimePoint due;  // of its first unsent byte
    std::string bytes;
    std::size_t sent = 0;
  };
  WriteTimer& timer_;
  Send send_;
  Send left_;
  Duration byteTime_{0};
  WriteTimer::TimePoint lineFree_{};    // the next byte may start then
  WriteTimer::TimePoint receivedBy_{};  // the host's bytes would be in by then
  std::deque<Piece> held_;
  std::size_t bytes_ = 0;
};

}  // namespace krv
