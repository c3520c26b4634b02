#include "line/line_output.h"

namespace krv {

void LineOutput::Timer::wakeAt(TimePoint when, std::function<void()> wake) {
  timer_.expires_at(when);
  timer_.async_wait([wake = std::move(wake)](const ErrorCode& ec) {
    if (!ec) wake();
  });
}

LineOutput::LineOutput(asio::io_context& io, StartWrite startWrite)
    : startWrite_(std::move(startWrite)),
      timer_(io),
      held_(
          timer_,
          [this](std::string_view bytes) {
            outbox_.append(bytes);
            if (!writeInFlight_) flush();
          },
          [this](std::string_view whole) {
            if (sentTap_) sentTap_(whole);
          }) {}

LineOutput::~LineOutput() {
  held_.clear();
}

void LineOutput::stop() {
  // Held replies belong to the host that was there; a stream opened again
  // must not start with them.
  open_ = false;
  ++generation_;
  held_.clear();
  outbox_.clear();
}

bool LineOutput::writeAfter(int delayMs, std::string_view bytes) {
  if (!open_ || outbox_.size() + writing_.size() + held_.bytes() + bytes.size() > kMaxQueued) {
    return false;
  }
  held_.add(std::chrono::milliseconds(delayMs), bytes);
  return true;
}

void LineOutput::flush() {
  if (outbox_.empty() || !open_) return;
  writing_.swap(outbox_);
  outbox_.clear();
  writeInFlight_ = true;
  // Asio tries the write at once and waits only if the stream cannot take it.
  startWrite_(asio::buffer(writing_),
              [this, alive = std::weak_ptr<char>(alive_), gen = generation_](const ErrorCode& ec) {
                if (alive.expired()) return;
                writeInFlight_ = false;
                writing_.clear();
                // A failed write means the stream is going; its read side says so.
                // What a new stream was handed meanwhile goes out now.
                if (!ec || gen != generation_) flush();
              });
}

}  // namespace krv
