#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "line/line_end.h"
#include "net/asio.h"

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
class SerialPortLine : public LineEnd {
 public:
  static constexpr int kDefaultBaud = 1200;
  static constexpr int kDefaultRetryMs = 500;

  explicit SerialPortLine(asio::io_context& io);
  ~SerialPortLine() override;
  SerialPortLine(const SerialPortLine&) = delete;
  SerialPortLine& operator=(const SerialPortLine&) = delete;

  // Opens `device` at `baud`, 8N1, no flow control. Returns an empty
  // string, or the system's reason; then the line keeps trying (see
  // onOpened). A line that was open is closed first.
  std::optional<Failure> open(const std::string& device, int baud = kDefaultBaud);
  // Closes the port and stops trying.
  void close();
  bool isOpen() const { return port_.is_open(); }
  const std::string& device() const { return device_; }

  void setRetryInterval(int ms) { retryMs_ = ms; }

  // onLost: the port went away and the line is trying to reopen it;
  // onOpened: a retry opened it.

  std::uint64_t bytesReceived() const { return bytesReceived_; }

 private:
  std::optional<Failure> openPort();
  void startRead();
  void lose(const Failure& why);
  void scheduleRetry();

  asio::serial_port port_;
  asio::steady_timer retry_;
  std::string device_;
  int baud_ = kDefaultBaud;
  int retryMs_ = kDefaultRetryMs;
  bool retrying_ = false;
  std::uint64_t bytesReceived_ = 0;
  // Handlers still queued when the line is gone must not touch it.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace krv
