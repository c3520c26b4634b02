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

// Output held back by pacing or an injected fault. Bytes leave in the
// order they were added, each piece `delay` after the piece ahead of it
// left (or after now, when nothing is held), so a reply cut in two keeps
// its pause however long the first piece waited, and nothing ever leaves
// before its time.
class HeldWrites {
 public:
  using Send = std::function<void(std::string_view bytes)>;

  HeldWrites(WriteTimer& timer, Send send) : timer_(timer), send_(std::move(send)) {}

  void add(std::chrono::milliseconds delay, std::string_view bytes);
  // Drops everything held (the port closed or gone).
  void clear();

  bool empty() const { return held_.empty(); }
  std::size_t count() const { return held_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  void sendDue();
  void arm();

  struct Piece {
    WriteTimer::TimePoint due;
    std::string bytes;
  };
  WriteTimer& timer_;
  Send send_;
  std::deque<Piece> held_;
  std::size_t bytes_ = 0;
};

}  // namespace krv
