#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "line/line_output.h"
#include "link/port.h"
#include "net/asio.h"
#include "platform/failure.h"

namespace krv {

// What either end of the printer's line is to the session, a serial port
// or a TCP endpoint alike: arrivals handed to a receiver (seen first by a
// tap), the callbacks the session wires, and output through a LineOutput
// (at once, or held for pacing or a fault).
class LineEnd : public Port {
 public:
  using Receiver = std::function<void(std::string_view received)>;
  // Sees bytes as they pass: each arrival before the receiver gets it, and
  // each write as it is handed to the stream (after any hold).
  using Tap = std::function<void(std::string_view bytes)>;

  static constexpr std::size_t kMaxQueuedOutput = LineOutput::kMaxQueued;

  void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void setTaps(Tap received, Tap sent) {
    receivedTap_ = std::move(received);
    output_.setTap(std::move(sent));
  }
  // Replies leave byte by byte as on a serial line at `baud`; 0: at once.
  // A pseudo-terminal or a socket takes them at any speed otherwise.
  void setPace(int baud) { output_.setBaud(baud); }

  // The stream went away; the line tries again or waits for the next host.
  std::function<void(const Failure& why)> onLost;
  // The stream is there (again).
  std::function<void()> onOpened;
  // The receiver raised; the line goes on with the next arrival.
  std::function<void(const std::string& what)> onReceiverError;

  bool write(std::string_view bytes) override { return output_.write(bytes); }
  bool writeAfter(int delayMs, std::string_view bytes) override {
    return output_.writeAfter(delayMs, bytes);
  }
  std::size_t heldWrites() const { return output_.heldWrites(); }
  // A reply held back or not yet written whole.
  bool replyGoingOut() const { return output_.busy(); }

 protected:
  // Output goes to `stream`, which the derived line owns and opens.
  template <class Stream>
  LineEnd(asio::io_context& io, Stream& stream)
      : output_(io, [&stream](asio::const_buffer bytes, LineOutput::Done done) {
          asio::async_write(
              stream, bytes,
              [done = std::move(done)](const ErrorCode& ec, std::size_t) { done(ec); });
        }) {}

  // The first `n` bytes of readBuffer_ have arrived: to the tap, then the
  // receiver, whose exception is said, not thrown on.
  void arrived(std::size_t n);

  std::array<char, 4096> readBuffer_{};
  LineOutput output_;

 private:
  Receiver receiver_;
  Tap receivedTap_;
};

}  // namespace krv
