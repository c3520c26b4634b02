#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "link/port.h"

namespace krv {

// The printer's serial line over QSerialPort, shared by both front ends.
//
// Each readyRead takes everything pending as one arrival. Arrivals go to
// the receiver one at a time and in order, and the receiver never nests:
// the window's journal lets events run while a frame is handled, so Qt may
// signal readyRead again meanwhile; those bytes are queued and handed over
// as soon as the receiver returns.
//
// A port that goes away (a pulled adapter, an ended pair) is closed,
// reported once through lost(), retried on a timer and reported through
// restored() when it opens again.
class SerialLine : public QObject, public Port {
  Q_OBJECT

 public:
  using Receiver = std::function<void(std::string_view received)>;

  static constexpr qint32 kDefaultBaud = 1200;
  static constexpr int kDefaultRetryMs = 500;
  // More than this waiting to go out counts as a full output buffer: at
  // 1200 bit/s it is minutes of replies, so the host is not reading.
  static constexpr qint64 kMaxQueuedOutput = 64 * 1024;

  explicit SerialLine(QObject* parent = nullptr);
  ~SerialLine() override;

  // Opens the device at `baud`, 8N1, no flow control of any kind (no
  // RTS/CTS, no XON/XOFF, DTR and RTS low). Returns an empty string, or
  // why it could not be opened. A line that was open is closed first.
  QString open(const QString& devicePath, qint32 baud = kDefaultBaud);
  // Closes the port and stops any retry; queued arrivals are kept.
  void close();
  bool isOpen() const { return port_.isOpen(); }
  const QString& devicePath() const { return devicePath_; }

  void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void setRetryInterval(int ms) { retry_.setInterval(ms); }

  // Queues the bytes; false when the port is closed or its output is full.
  bool write(std::string_view bytes) override;

  // Arrivals read but not yet handed to the receiver.
  std::size_t pendingArrivals() const { return arrivals_.size(); }
  // Every byte read from the port so far.
  std::uint64_t bytesReceived() const { return bytesReceived_; }
  bool delivering() const { return delivering_; }

 signals:
  void lost(const QString& message);
  void restored(const QString& message);
  // The receiver raised; the line goes on with the next arrival.
  void receiverFailed(const QString& message);

 private:
  void onReadyRead();
  void onError(QSerialPort::SerialPortError error);
  void takePending();
  void deliver();
  void retry();
  void loseLine(const QString& why);
  QString openPort();

  QSerialPort port_;
  QTimer retry_;
  QString devicePath_;
  qint32 baud_ = kDefaultBaud;
  Receiver receiver_;
  std::deque<std::string> arrivals_;
  std::uint64_t bytesReceived_ = 0;
  bool delivering_ = false;
  bool deliveryQueued_ = false;
};

}  // namespace krv
