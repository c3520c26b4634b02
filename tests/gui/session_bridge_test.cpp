#include "app/session_bridge.h"

#include <QTest>
#include <QThread>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using namespace krv;
using namespace krv::test;

class SessionBridgeTest : public QObject {
  Q_OBJECT

 private slots:
  void fromTheLoopsThreadEverythingComesInOrder();
  void onTheWindowsThreadItComesAtOnce();
};

void SessionBridgeTest::fromTheLoopsThreadEverythingComesInOrder() {
  SessionBridge bridge;
  std::vector<std::string> got;  // lines as they are, messages marked
  int batches = 0;
  int states = 0;
  bool offThread = false;
  bridge.setHandlers(
      {[&](std::span<const std::string> lines) {
         ++batches;
         offThread = offThread || QThread::currentThread() != thread();
         got.insert(got.end(), lines.begin(), lines.end());
       },
       [&](MessageKind, const QString& text) { got.push_back("message " + text.toStdString()); },
       [&] { ++states; }});
  constexpr int kLines = 20000;
  std::thread loop([&] {
    for (int i = 0; i < kLines; ++i) {
      bridge.journalLine("line " + std::to_string(i));
      if (i == kLines / 2) {
        bridge.message(MessageKind::error, "half way");
        bridge.memoryDirtyChanged(true);
        bridge.faultsChanged(1);
      }
    }
  });
  loop.join();
  QVERIFY(spinUntil([&] { return got.size() == kLines + 1; }));
  QVERIFY(!offThread);
  for (int i = 0, at = 0; i < kLines; ++i, ++at) {
    QCOMPARE(got[std::size_t(at)], "line " + std::to_string(i));
    if (i == kLines / 2) QCOMPARE(got[std::size_t(++at)], std::string("message half way"));
  }
  // Lines come many at a time; changes of state are read once a batch.
  QVERIFY2(batches < kLines / 10, qPrintable(QString::number(batches)));
  QCOMPARE(states, 1);
}

void SessionBridgeTest::onTheWindowsThreadItComesAtOnce() {
  // Start-up runs on the window's thread before the loop: its messages
  // must be shown before the window, not queued behind it.
  SessionBridge bridge;
  QString said;
  bridge.setHandlers({{}, [&](MessageKind, const QString& text) { said = text; }, {}});
  bridge.message(MessageKind::noPort, "Puerto no definido");
  QCOMPARE(said, QStringLiteral("Puerto no definido"));
}

QTEST_MAIN(SessionBridgeTest)
#include "session_bridge_test.moc"
