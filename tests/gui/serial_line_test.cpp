/*
 * Drives a serial line over a pseudo-terminal pair: the line opens one end and a host object reads
 * and writes the other. Each test gets a fresh pair in its own temporary folder. Waits go through
 * spinUntil or qWait, which keep the event loop running so that arrivals, retries and held writes
 * can proceed. open() answers with an error text, empty on success, while write() and writeAfter()
 * return whether the bytes were accepted.
 */
#include "platform/serial_line.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support.h"

using namespace krv;
using namespace krv::test;

class SerialLineTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    pair_ = std::make_unique<SocatPair>(dir_->path());
  }
  void cleanup() {
    // The pair goes first because it was set up inside the folder that is removed next.
    pair_.reset();
    dir_.reset();
  }

  void arrivalsDuringTheReceiverWaitAndKeepTheirOrder();
  void lostPortIsReportedOnceAndReopened();
  void openFailureAndClosedWriteAreReported();
  void heldBytesLeaveInOrderAndNeverEarly();
  void heldBytesGoWithAClosedLineAndCountAgainstTheLimit();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<SocatPair> pair_;
};

void SerialLineTest::arrivalsDuringTheReceiverWaitAndKeepTheirOrder() {
  SerialLine line;
  QVERIFY(line.open(pair_->printerEnd()).isEmpty());
  HostEnd host(pair_->hostEnd());
  std::vector<std::string> got;
  int depth = 0;
  int deepest = 0;
  line.setReceiver([&](std::string_view received) {
    // Depth passes 1 only if the line calls the receiver again before an earlier call returns;
    // deepest remembers that even after the calls have unwound.
    deepest = std::max(deepest, ++depth);
    got.emplace_back(received);
    if (got.size() == 1) {
      // As the journal does: let events run while this arrival is handled.
      // Each chunk becomes its own arrival and waits for this call to end.
      for (const char* chunk : {"b", "c", "d"}) {
        // Waiting for the count to grow keeps the chunks apart. Sent back to back they could be
        // read together as "bcd", and four separate arrivals would never be seen.
        const std::size_t before = line.pendingArrivals();
        host.send(chunk);
        QVERIFY(spinUntil([&] { return line.pendingArrivals() > before; }));
      }
    }
    --depth;
  });
  host.send("a");
  QVERIFY(spinUntil([&] { return got.size() == 4; }));
  QCOMPARE(got, (std::vector<std::string>{"a", "b", "c", "d"}));
  QCOMPARE(deepest, 1);
}

void SerialLineTest::lostPortIsReportedOnceAndReopened() {
  SerialLine line;
  line.setRetryInterval(50);
  QSignalSpy lost(&line, &SerialLine::lost);
  QSignalSpy restored(&line, &SerialLine::restored);
  std::string got;
  line.setReceiver([&](std::string_view received) { got.append(received); });
  QVERIFY(line.open(pair_->printerEnd()).isEmpty());

  pair_->stop();
  QVERIFY(spinUntil([&] { return !line.isOpen(); }));
  QVERIFY(!line.write("x"));
  // At one try every 50 ms this leaves room for about six failures, none of which may emit lost
  // again.
  QTest::qWait(300);  // several retries while the device is gone
  QCOMPARE(lost.count(), 1);
  QCOMPARE(restored.count(), 0);

  QVERIFY(pair_->start());
  QVERIFY(spinUntil([&] { return restored.count() == 1; }));
  QCOMPARE(lost.count(), 1);
  HostEnd host(pair_->hostEnd());
  // The receiver was set once, before the loss, and must still serve the reopened port.
  host.send("back");
  QVERIFY(spinUntil([&] { return got == "back"; }));
  QVERIFY(line.write("ok"));
  QVERIFY(spinUntil([&] { return host.poll() == "ok"; }));
}

void SerialLineTest::openFailureAndClosedWriteAreReported() {
  SerialLine line;
  QVERIFY(!line.open(dir_->filePath("COM5")).isEmpty());
  QVERIFY(!line.isOpen());
  QVERIFY(!line.write("x"));
}

void SerialLineTest::heldBytesLeaveInOrderAndNeverEarly() {
  SerialLine line;
  QVERIFY(line.open(pair_->printerEnd()).isEmpty());
  HostEnd host(pair_->hostEnd());
  std::string tapped;
  line.setTaps({}, [&](std::string_view bytes) { tapped.append(bytes); });

  QElapsedTimer clock;
  clock.start();
  QVERIFY(line.writeAfter(300, "a"));
  QVERIFY(line.write("b"));            // behind the held byte, not ahead of it
  QVERIFY(line.writeAfter(200, "c"));  // its pause counts from when "b" leaves
  QVERIFY(line.write("d"));
  qint64 firstSeen = -1;
  qint64 lastSeen = -1;
  QVERIFY(spinUntil([&] {
    const std::string& got = host.poll();
    if (firstSeen < 0 && !got.empty()) firstSeen = clock.elapsed();
    if (got.size() == 4) lastSeen = clock.elapsed();
    return got.size() >= 4;
  }));
  QCOMPARE(host.poll(), std::string("abcd"));
  QCOMPARE(tapped, std::string("abcd"));
  QVERIFY2(firstSeen >= 300, qPrintable(QString::number(firstSeen)));
  // The pauses add up: 300 ms before "a", then 200 ms after "b", gives 500. Counted from the call
  // instead, the pause of "c" would be over by 200, and it would follow "b" at about 300. Only
  // lower bounds are checked, since a busy machine may deliver later.
  QVERIFY2(lastSeen >= 500, qPrintable(QString::number(lastSeen)));
  QCOMPARE(line.heldWrites(), std::size_t{0});

  // With nothing held, a write leaves at once again.
  QVERIFY(line.write("e"));
  QVERIFY(spinUntil([&] { return host.poll().size() == 5; }));
}

void SerialLineTest::heldBytesGoWithAClosedLineAndCountAgainstTheLimit() {
  SerialLine line;
  QVERIFY(line.open(pair_->printerEnd()).isEmpty());
  HostEnd host(pair_->hostEnd());
  QVERIFY(line.writeAfter(100, "stale"));
  line.close();
  QVERIFY(line.open(pair_->printerEnd()).isEmpty());
  QVERIFY(line.write("new"));
  // This outlasts the 100 ms hold, so bytes that survived close() would have reached the host by
  // now.
  QTest::qWait(300);
  QCOMPARE(host.poll(), std::string("new"));

  // Just over half the limit, so one block fits and two do not: with a limit of 1000, each would
  // be 501 and both together 1002.
  const std::string big(SerialLine::kMaxQueuedOutput / 2 + 1, 'x');
  // The long hold keeps this block queued while the next two calls are refused, whether they ask
  // for a delay or not.
  QVERIFY(line.writeAfter(10000, big));
  QVERIFY(!line.writeAfter(0, big));
  QVERIFY(!line.write(big));
  QCOMPARE(line.heldWrites(), std::size_t{1});
}

QTEST_GUILESS_MAIN(SerialLineTest)
#include "serial_line_test.moc"
