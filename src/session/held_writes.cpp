/*
 * Queues output pieces with absolute due times and keeps one timer request, for the front piece;
 * its wake-up sends what is due and re-arms.
 */
#include "session/held_writes.h"

#include <algorithm>

namespace krv {

void HeldWrites::add(std::chrono::milliseconds delay, std::string_view bytes) {
  const WriteTimer::TimePoint from = held_.empty() ? timer_.now() : held_.back().due;
  // A negative delay counts as 0, so due times never run backwards.
  held_.push_back({from + std::max(delay, std::chrono::milliseconds(0)), std::string(bytes)});
  bytes_ += bytes.size();
  if (held_.size() == 1) arm();
}

void HeldWrites::clear() {
  timer_.cancel();
  held_.clear();
  bytes_ = 0;
}

void HeldWrites::arm() {
  if (held_.empty()) return;
  timer_.wakeAt(held_.front().due, [this] { sendDue(); });
}

void HeldWrites::sendDue() {
  // A timer may wake a little early; the clock has the last word.
  while (!held_.empty() && held_.front().due <= timer_.now()) {
    Piece head = std::move(held_.front());
    // Unqueued before sending, so a send_ that calls add() or clear() finds the queue consistent.
    held_.pop_front();
    bytes_ -= head.bytes.size();
    send_(head.bytes);
  }
  arm();
}

}  // namespace krv
