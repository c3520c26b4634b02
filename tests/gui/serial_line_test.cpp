#include "platform/serial_line.h"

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
    pair_.reset();
    dir_.reset();
  }

  void arrivalsDuringTheReceiverWaitAndKeepTheirOrder();
  void lostPortIsReportedOnceAndReopened();
  void openFailureAndClosedWriteAreReported();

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
    deepest = std::max(deepest, ++depth);
    got.emplace_back(received);
    if (got.size() == 1) {
      // As the journal does: let events run while this arrival is handled.
      // Each chunk becomes its own arrival and waits for this call to end.
      for (const char* chunk : {"b", "c", "d"}) {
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
  QTest::qWait(300);  // several retries while the device is gone
  QCOMPARE(lost.count(), 1);
  QCOMPARE(restored.count(), 0);

  QVERIFY(pair_->start());
  QVERIFY(spinUntil([&] { return restored.count() == 1; }));
  QCOMPARE(lost.count(), 1);
  HostEnd host(pair_->hostEnd());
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

QTEST_GUILESS_MAIN(SerialLineTest)
#include "serial_line_test.moc"
