#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <chrono>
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
// Output held back by writeAfter() waits in a queue of its own; every write
// made while anything waits there goes behind it, so bytes leave in the
// order they were written. A hold counts from when the bytes ahead leave,
// so a reply cut in two keeps its pause however long the first piece
// waited.
//
// A port that goes away (a pulled adapter, an ended pair) is closed,
// reported once through lost(), retried on a timer and reported through
// restored() when it opens again. Output still held is dropped with it.
class SerialLine : public QObject, public Port {
  Q_OBJECT

 public:
  using Receiver = std::function<void(std::string_view received)>;
  // Sees bytes as they pass: each arrival before the receiver gets it, and
  // each write as it is handed to the port (after any hold).
  using Tap = std::function<void(std::string_view bytes)>;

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
  void setTaps(Tap received, Tap sent) {
    receivedTap_ = std::move(received);
    sentTap_ = std::move(sent);
  }

  // Queues the bytes; false when the port is closed or its output is full.
  bool write(std::string_view bytes) override;
  bool writeAfter(int delayMs, std::string_view bytes) override;
  // Bytes held back by writeAfter(), or queued behind such bytes.
  std::size_t heldWrites() const { return held_.size(); }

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
  bool fits(std::size_t more) const;
  bool send(std::string_view bytes);
  void sendDue();
  void armHeld();

  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    std::string bytes;
  };

  QSerialPort port_;
  QTimer retry_;
  QTimer heldTimer_;
  std::deque<Held> held_;
  std::size_t heldBytes_ = 0;
  Tap receivedTap_;
  Tap sentTap_;
  QString devicePath_;
  qint32 baud_ = kDefaultBaud;
  Receiver receiver_;
  std::deque<std::string> arrivals_;
  std::uint64_t bytesReceived_ = 0;
  bool delivering_ = false;
  bool deliveryQueued_ = false;
};

}  // namespace krv
