#include "line/held_writes.h"

#include <algorithm>

namespace krv {

void HeldWrites::setBaud(int baud) {
  byteTime_ = baud > 0 ? Duration(std::chrono::seconds(10)) / baud : Duration(0);
}

void HeldWrites::received(std::size_t bytes) {
  if (byteTime_ == Duration(0)) return;
  // The host's bytes would still be on their way; whatever is written next
  // answers them, so it starts once they are in. A reply already going out
  // is not held up: the line carries both ways at once.
  receivedBy_ = std::max(receivedBy_, timer_.now()) + byteTime_ * static_cast<Duration::rep>(bytes);
  lineFree_ = std::max(lineFree_, receivedBy_);
}

void HeldWrites::add(std::chrono::milliseconds delay, std::string_view bytes) {
  if (bytes.empty()) return;
  const WriteTimer::TimePoint from = std::max(lineFree_, timer_.now());
  const WriteTimer::TimePoint due =
      from + std::max(delay, std::chrono::milliseconds(0)) + byteTime_;
  lineFree_ = due + byteTime_ * static_cast<Duration::rep>(bytes.size() - 1);
  held_.push_back({due, std::string(bytes)});
  bytes_ += bytes.size();
  if (held_.size() == 1) sendDue();
}

void HeldWrites::clear() {
  timer_.cancel();
  held_.clear();
  bytes_ = 0;
  lineFree_ = {};
  receivedBy_ = {};
}

void HeldWrites::arm() {
  if (held_.empty()) return;
  timer_.wakeAt(held_.front().due, [this] { sendDue(); });
}

void HeldWrites::sendDue() {
  // A timer may wake a little early; the clock has the last word. One that
  // wakes late sends every byte due by then, so the line keeps its pace.
  const WriteTimer::TimePoint now = timer_.now();
  while (!held_.empty() && held_.front().due <= now) {
    Piece& head = held_.front();
    std::size_t n = head.bytes.size() - head.sent;
    if (byteTime_ > Duration(0)) {
      n = std::min<std::size_t>(n, static_cast<std::size_t>((now - head.due) / byteTime_) + 1);
    }
    const std::string_view out = std::string_view(head.bytes).substr(head.sent, n);
    head.sent += n;
    head.due += byteTime_ * static_cast<Duration::rep>(n);
    bytes_ -= n;
    if (head.sent < head.bytes.size()) {
      send_(out);
      break;
    }
    Piece done = std::move(head);
    held_.pop_front();
    send_(std::string_view(done.bytes).substr(done.sent - n));
    if (left_) left_(done.bytes);
  }
  arm();
}

}  // namespace krv
