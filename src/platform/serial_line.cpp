#include "platform/serial_line.h"

#include <algorithm>
#include <exception>

namespace krv {

SerialLine::SerialLine(QObject* parent) : QObject(parent) {
  retry_.setInterval(kDefaultRetryMs);
  connect(&port_, &QSerialPort::readyRead, this, &SerialLine::onReadyRead);
  connect(&port_, &QSerialPort::errorOccurred, this, &SerialLine::onError);
  connect(&retry_, &QTimer::timeout, this, &SerialLine::retry);
  // A coarse timer may fire a little early; a held reply must never leave
  // before its time, and sendDue() checks the clock besides.
  heldTimer_.setSingleShot(true);
  heldTimer_.setTimerType(Qt::PreciseTimer);
  connect(&heldTimer_, &QTimer::timeout, this, &SerialLine::sendDue);
}

SerialLine::~SerialLine() {
  close();
}

QString SerialLine::openPort() {
  port_.setPortName(devicePath_);
  if (!port_.open(QIODevice::ReadWrite)) {
    const QString why = port_.errorString();
    port_.clearError();
    return why.isEmpty() ? QStringLiteral("cannot open %1").arg(devicePath_) : why;
  }
  const bool set = port_.setBaudRate(baud_) && port_.setDataBits(QSerialPort::Data8) &&
                   port_.setParity(QSerialPort::NoParity) &&
                   port_.setStopBits(QSerialPort::OneStop) &&
                   port_.setFlowControl(QSerialPort::NoFlowControl);
  if (!set) {
    const QString why = port_.errorString();
    port_.close();
    port_.clearError();
    return why;
  }
  // The printer never drives its modem lines. A pseudo-terminal has none
  // and refuses these; that is not a reason to give up the port.
  port_.setDataTerminalReady(false);
  port_.setRequestToSend(false);
  port_.clearError();
  return {};
}

QString SerialLine::open(const QString& devicePath, qint32 baud) {
  close();
  devicePath_ = devicePath;
  baud_ = baud;
  return openPort();
}

void SerialLine::close() {
  retry_.stop();
  // Held replies belong to the host that was there; a reopened line must
  // not start with them.
  heldTimer_.stop();
  held_.clear();
  heldBytes_ = 0;
  if (port_.isOpen()) port_.close();
  port_.clearError();
}

bool SerialLine::fits(std::size_t more) const {
  return port_.bytesToWrite() + static_cast<qint64>(heldBytes_ + more) <= kMaxQueuedOutput;
}

bool SerialLine::send(std::string_view bytes) {
  if (sentTap_) sentTap_(bytes);
  const bool written = port_.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                       static_cast<qint64>(bytes.size());
  // Without this the bytes wait in QSerialPort's buffer until the event
  // loop comes round again: a reply would leave one turn late.
  port_.flush();
  return written;
}

bool SerialLine::write(std::string_view bytes) {
  if (held_.empty()) {
    if (!port_.isOpen() || !fits(bytes.size())) return false;
    return send(bytes);
  }
  return writeAfter(0, bytes);
}

bool SerialLine::writeAfter(int delayMs, std::string_view bytes) {
  if (!port_.isOpen() || !fits(bytes.size())) return false;
  const Clock::time_point from = held_.empty() ? Clock::now() : held_.back().due;
  held_.push_back({from + std::chrono::milliseconds(std::max(delayMs, 0)), std::string(bytes)});
  heldBytes_ += bytes.size();
  if (held_.size() == 1) armHeld();
  return true;
}

void SerialLine::armHeld() {
  if (held_.empty()) return;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(held_.front().due - Clock::now());
  heldTimer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
}

void SerialLine::sendDue() {
  while (!held_.empty() && held_.front().due <= Clock::now()) {
    const Held head = std::move(held_.front());
    held_.pop_front();
    heldBytes_ -= head.bytes.size();
    // A port gone meanwhile takes its held bytes with it (see loseLine).
    if (port_.isOpen()) send(head.bytes);
  }
  armHeld();
}

void SerialLine::takePending() {
  if (!port_.isOpen()) return;
  const QByteArray data = port_.readAll();
  if (data.isEmpty()) return;
  bytesReceived_ += static_cast<std::uint64_t>(data.size());
  arrivals_.emplace_back(data.constData(), static_cast<std::size_t>(data.size()));
}

void SerialLine::onReadyRead() {
  takePending();
  // The receiver runs from a queued call, not from inside readyRead:
  // QSerialPort does not signal readyRead again while one is being
  // emitted, so bytes arriving while the journal prints would otherwise
  // wait in its buffer for the next arrival.
  if (delivering_ || deliveryQueued_) return;
  deliveryQueued_ = true;
  QMetaObject::invokeMethod(this, &SerialLine::deliver, Qt::QueuedConnection);
}

void SerialLine::deliver() {
  deliveryQueued_ = false;
  if (delivering_) return;
  delivering_ = true;
  for (;;) {
    if (arrivals_.empty()) takePending();
    if (arrivals_.empty()) break;
    const std::string arrival = std::move(arrivals_.front());
    arrivals_.pop_front();
    if (receivedTap_) receivedTap_(arrival);
    if (!receiver_) continue;
    try {
      receiver_(arrival);
    } catch (const std::exception& e) {
      emit receiverFailed(QString::fromUtf8(e.what()));
    }
  }
  delivering_ = false;
}

void SerialLine::onError(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
      return;
    // A pseudo-terminal whose other side is gone reads as an I/O error
    // rather than a resource error; both mean the line is lost.
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::DeviceNotFoundError:
      if (port_.isOpen()) loseLine(port_.errorString());
      return;
    default:
      return;
  }
}

void SerialLine::loseLine(const QString& why) {
  heldTimer_.stop();
  held_.clear();
  heldBytes_ = 0;
  port_.close();
  port_.clearError();
  emit lost(QStringLiteral("Puerto perdido: %1 (%2)").arg(devicePath_, why));
  retry_.start();
}

void SerialLine::retry() {
  if (!openPort().isEmpty()) return;  // still gone; the timer tries again
  retry_.stop();
  emit restored(QStringLiteral("Puerto recuperado: %1").arg(devicePath_));
}

}  // namespace krv
