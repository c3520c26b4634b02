#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "line/held_writes.h"
#include "net/asio.h"

namespace krv {

// The output side of a line (serial port or TCP host), over Asio's async
// write: writes wait in HeldWrites for their time (pacing, a fault's delay
// or split), then go to the stream one write at a time; bytes handed over
// while a write is under way follow in the next. More than kMaxQueued bytes
// waiting counts as a full output buffer: at 1200 bit/s that is minutes of
// replies, so the host is not reading.
class LineOutput {
 public:
  using Done = std::function<void(const ErrorCode&)>;
  // Starts one async write of `bytes` to the stream; `done` when it ends.
  using StartWrite = std::function<void(asio::const_buffer bytes, Done done)>;
  using Tap = std::function<void(std::string_view bytes)>;

  static constexpr std::size_t kMaxQueued = 64 * 1024;

  LineOutput(asio::io_context& io, StartWrite startWrite);
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // Sees each write once it has left whole.
  void setTap(Tap sent) { sentTap_ = std::move(sent); }
  // Plays a line at `baud` (10 bits a byte); 0 lets bytes go at once.
  void setBaud(int baud) { held_.setBaud(baud); }
  // The host's bytes came in; see HeldWrites::received.
  void received(std::size_t bytes) { held_.received(bytes); }

  // The stream is there: writes are taken from now on.
  void start() { open_ = true; }
  // The stream is gone or closed: what waits goes with it, writes are
  // refused until start().
  void stop();

  // False when the line is not open or the output buffer is full.
  bool write(std::string_view bytes) { return writeAfter(0, bytes); }
  bool writeAfter(int delayMs, std::string_view bytes);

  std::size_t heldWrites() const { return held_.count(); }
  // Something is held back or not yet written whole.
  bool busy() const { return !held_.empty() || writeInFlight_ || !outbox_.empty(); }

 private:
  class Timer : public WriteTimer {
   public:
    explicit Timer(asio::io_context& io) : timer_(io) {}
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void wakeAt(TimePoint when, std::function<void()> wake) override;
    void cancel() override { timer_.cancel(); }

   private:
    asio::steady_timer timer_;
  };

  void flush();

  StartWrite startWrite_;
  Timer timer_;
  HeldWrites held_;
  Tap sentTap_;
  bool open_ = false;
  std::string outbox_;   // handed over, not yet written
  std::string writing_;  // in the write under way
  bool writeInFlight_ = false;
  std::uint64_t generation_ = 0;  // which stream a completion belongs to
  // Completions still queued when the output is gone must not touch it.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace krv
