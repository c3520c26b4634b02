#include "platform/serial_line.h"

#include <exception>

namespace krv {

SerialLine::SerialLine(QObject* parent) : QObject(parent) {
  retry_.setInterval(kDefaultRetryMs);
  connect(&port_, &QSerialPort::readyRead, this, &SerialLine::onReadyRead);
  connect(&port_, &QSerialPort::errorOccurred, this, &SerialLine::onError);
  connect(&retry_, &QTimer::timeout, this, &SerialLine::retry);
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
  if (port_.isOpen()) port_.close();
  port_.clearError();
}

bool SerialLine::write(std::string_view bytes) {
  if (!port_.isOpen()) return false;
  if (port_.bytesToWrite() + static_cast<qint64>(bytes.size()) > kMaxQueuedOutput) return false;
  return port_.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
         static_cast<qint64>(bytes.size());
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
