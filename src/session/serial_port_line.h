#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/port.h"
#include "session/line_output.h"

namespace krv {

// The printer's serial line on an Asio serial port (a tty or a pty on
// Linux, a COM port on Windows), run on the session's event loop.
//
// Each completed read is one arrival, handed to the receiver before the
// next read starts, so arrivals keep their order and never nest.
//
// Writes go through a LineOutput: at once, or held for pacing or a fault.
//
// A port that cannot be opened, or that goes away (an ended pair, a pulled
// adapter), is tried again every retry interval and reopened as soon as it
// is back; held output goes with the old port.
class SerialPortLine : public Port {
 public:
  using Receiver = std::function<void(std::string_view received)>;
  // Sees bytes as they pass: each arrival before the receiver gets it, and
  // each write as it is handed to the port (after any hold).
  using Tap = std::function<void(std::string_view bytes)>;

  static constexpr int kDefaultBaud = 1200;
  static constexpr int kDefaultRetryMs = 500;
  static constexpr std::size_t kMaxQueuedOutput = LineOutput::kMaxQueued;

  explicit SerialPortLine(asio::io_context& io);
  ~SerialPortLine() override;
  SerialPortLine(const SerialPortLine&) = delete;
  SerialPortLine& operator=(const SerialPortLine&) = delete;

  // Opens `device` at `baud`, 8N1, no flow control. Returns an empty
  // string, or the system's reason; then the line keeps trying (see
  // onOpened). A line that was open is closed first.
  std::string open(const std::string& device, int baud = kDefaultBaud);
  // Closes the port and stops trying.
  void close();
  bool isOpen() const { return port_.is_open(); }
  const std::string& device() const { return device_; }

  void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void setTaps(Tap received, Tap sent) {
    receivedTap_ = std::move(received);
    output_.setTap(std::move(sent));
  }
  // Replies leave byte by byte as on a line at `baud`; 0: at once. A
  // pseudo-terminal takes them at any speed, whatever the port's setting.
  void setPace(int baud) { output_.setBaud(baud); }
  void setRetryInterval(int ms) { retryMs_ = ms; }

  // The port went away; the line is trying to reopen it.
  std::function<void(const std::string& why)> onLost;
  // A retry opened the port.
  std::function<void()> onOpened;
  // The receiver raised; the line goes on with the next arrival.
  std::function<void(const std::string& what)> onReceiverError;

  bool write(std::string_view bytes) override { return output_.write(bytes); }
  bool writeAfter(int delayMs, std::string_view bytes) override {
    return output_.writeAfter(delayMs, bytes);
  }
  std::size_t heldWrites() const { return output_.heldWrites(); }
  bool replyGoingOut() const { return output_.busy(); }
  std::uint64_t bytesReceived() const { return bytesReceived_; }

 private:
  std::string openPort();
  void startRead();
  void lose(const std::string& why);
  void scheduleRetry();

  asio::serial_port port_;
  asio::steady_timer retry_;
  std::string device_;
  int baud_ = kDefaultBaud;
  int retryMs_ = kDefaultRetryMs;
  bool retrying_ = false;
  Receiver receiver_;
  Tap receivedTap_;
  std::array<char, 4096> readBuffer_{};
  LineOutput output_;
  std::uint64_t bytesReceived_ = 0;
  // Handlers still queued when the line is gone must not touch it.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace krv
