#include "line/serial_port_line.h"

#include <boost/asio/write.hpp>
#include <exception>
#include <system_error>

#include "net/asio.h"

namespace krv {

SerialPortLine::SerialPortLine(asio::io_context& io) : LineEnd(io, port_), port_(io), retry_(io) {}

SerialPortLine::~SerialPortLine() {
  close();
}

std::optional<Failure> SerialPortLine::openPort() {
  ErrorCode ec;
  port_.open(device_, ec);
  if (ec) return Failure::system(ec);
  using asio::serial_port_base;
  port_.set_option(serial_port_base::baud_rate(static_cast<unsigned>(baud_)), ec);
  if (!ec) port_.set_option(serial_port_base::character_size(8), ec);
  if (!ec) port_.set_option(serial_port_base::parity(serial_port_base::parity::none), ec);
  if (!ec) port_.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one), ec);
  if (!ec) {
    port_.set_option(serial_port_base::flow_control(serial_port_base::flow_control::none), ec);
  }
  if (ec) {
    ErrorCode ignored;
    port_.close(ignored);
    return Failure::system(ec);
  }
  output_.start();
  startRead();
  return std::nullopt;
}

std::optional<Failure> SerialPortLine::open(const std::string& device, int baud) {
  close();
  device_ = device;
  baud_ = baud;
  std::optional<Failure> why = openPort();
  if (why) scheduleRetry();
  return why;
}

void SerialPortLine::close() {
  retrying_ = false;
  retry_.cancel();
  output_.stop();
  ErrorCode ignored;
  if (port_.is_open()) port_.close(ignored);
}

void SerialPortLine::startRead() {
  port_.async_read_some(asio::buffer(readBuffer_), [this, alive = std::weak_ptr<char>(alive_)](
                                                       const ErrorCode& ec, std::size_t n) {
    if (alive.expired() || ec == asio::error::operation_aborted || !port_.is_open()) return;
    if (ec) {
      // A pseudo-terminal whose other side is gone reads as an I/O error or
      // the end of the file; either way the line is lost.
      lose(Failure::system(ec));
      return;
    }
    bytesReceived_ += n;
    arrived(n);
    if (port_.is_open()) startRead();
  });
}

void SerialPortLine::lose(const Failure& why) {
  output_.stop();
  ErrorCode ignored;
  port_.close(ignored);
  if (onLost) onLost(why);
  scheduleRetry();
}

void SerialPortLine::scheduleRetry() {
  retrying_ = true;
  retry_.expires_after(std::chrono::milliseconds(retryMs_));
  retry_.async_wait([this, alive = std::weak_ptr<char>(alive_)](const ErrorCode& ec) {
    if (alive.expired() || ec || !retrying_) return;
    if (openPort()) {
      scheduleRetry();  // still not there
      return;
    }
    retrying_ = false;
    if (onOpened) onOpened();
  });
}

}  // namespace krv
