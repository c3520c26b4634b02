#include "app/journal_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

using namespace krv;

namespace {

// What is on screen (the window's backing store), not a fresh rendering:
// rows moved by scrolling must match rows painted from scratch.
QImage onScreen(JournalView& view) {
  QCoreApplication::processEvents();
  QWidget* vp = view.viewport();
  const QPoint at = vp->mapTo(view.window(), QPoint(0, 0));
  return view.window()
      ->windowHandle()
      ->screen()
      ->grabWindow(view.window()->winId(), at.x(), at.y(), vp->width(), vp->height())
      .toImage();
}

// Prints a line as the window shows one: appended, events run, painted.
struct Printer {
  JournalView& view;
  void printLine(std::string_view line) {
    view.appendLine(line);
    QCoreApplication::processEvents();
    view.paintPending();
  }
};

}  // namespace

class JournalViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    view_ = std::make_unique<JournalView>();
    view_->resize(382, 527);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
  }
  void cleanup() { view_.reset(); }

  void scrolledRowsMatchAFreshPaint();
  void longLinesWrapAndTheViewFollows();
  void aViewScrolledBackStaysPut();
  void keysScrollAndTheEndFollowsAgain();
  void mouseSelectsAndCtrlCCopiesTheSelection();
  void findGoesBothWaysAndRoundTheRoll_data();
  void findGoesBothWaysAndRoundTheRoll();
  void aFoundLineFarBackIsScrolledIntoView();

 private:
  std::unique_ptr<JournalView> view_;
};

void JournalViewTest::scrolledRowsMatchAFreshPaint() {
  Printer sink{*view_};
  for (int i = 0; i < 150; ++i) {
    sink.printLine("Linea " + std::to_string(i) +
                   std::string(static_cast<std::size_t>(i % 70), '*'));
  }
  const QImage scrolled = onScreen(*view_);
  view_->viewport()->repaint();
  QCOMPARE(onScreen(*view_), scrolled);
}

void JournalViewTest::longLinesWrapAndTheViewFollows() {
  const int cols = view_->columns();
  QVERIFY(cols >= 40);  // the paper's width fits the designed pane
  Printer sink{*view_};
  sink.printLine(std::string(static_cast<std::size_t>(3 * cols + 1), 'x'));
  sink.printLine("");
  QCOMPARE(view_->totalRows(), std::uint64_t(1 + 4 + 1));
  for (int i = 0; i < 500; ++i) sink.printLine("fila");
  const std::uint64_t visible = std::uint64_t(view_->visibleRows());
  QVERIFY(view_->topRow() + visible >= view_->totalRows());
  QVERIFY(view_->topRow() > 0);

  // Narrower: rows are wrapped anew and the last line stays in view.
  view_->resize(200, 527);
  QTRY_VERIFY(view_->columns() < cols);
  QCOMPARE(view_->line(1), QString(3 * cols + 1, u'x'));
  QVERIFY(view_->topRow() + visible >= view_->totalRows());
}

void JournalViewTest::aViewScrolledBackStaysPut() {
  Printer sink{*view_};
  for (int i = 0; i < 300; ++i) sink.printLine("fila " + std::to_string(i));
  QTRY_VERIFY(view_->verticalScrollBar()->maximum() > 0);
  view_->verticalScrollBar()->setValue(10);
  QCOMPARE(view_->topRow(), std::uint64_t(10));
  const QImage before = onScreen(*view_);
  for (int i = 0; i < 50; ++i) sink.printLine("mas");
  QCOMPARE(view_->topRow(), std::uint64_t(10));
  QCOMPARE(onScreen(*view_), before);
  // Back at the bottom, it follows again.
  QTRY_COMPARE(view_->verticalScrollBar()->maximum(),
               int(view_->totalRows()) - view_->visibleRows());
  view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
  sink.printLine("ultima");
  QVERIFY(view_->topRow() + std::uint64_t(view_->visibleRows()) >= view_->totalRows());
}

void JournalViewTest::keysScrollAndTheEndFollowsAgain() {
  Printer sink{*view_};
  for (int i = 0; i < 300; ++i) sink.printLine("fila " + std::to_string(i));
  const std::uint64_t end = view_->topRow();
  QTest::keyClick(view_.get(), Qt::Key_PageUp);
  QCOMPARE(view_->topRow(), end - std::uint64_t(view_->visibleRows()));
  QTest::keyClick(view_.get(), Qt::Key_Home, Qt::ControlModifier);
  QCOMPARE(view_->topRow(), std::uint64_t(0));
  QCOMPARE(view_->verticalScrollBar()->value(), 0);
  sink.printLine("mas");
  QCOMPARE(view_->topRow(), std::uint64_t(0));
  QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
  sink.printLine("ultima");
  QCOMPARE(view_->topRow(), end + 2);
}

void JournalViewTest::mouseSelectsAndCtrlCCopiesTheSelection() {
  view_->appendLine("FACTURA: 0000000001");
  view_->appendLine("Caf\xe9   2,50");
  const int h = view_->fontMetrics().height();
  const int w = view_->fontMetrics().horizontalAdvance('M');
  // From column 8 of line 1 to column 4 of line 2 (x at a character's
  // left edge, rows by their middle).
  auto at = [&](int column, int row) { return QPoint(4 + column * w, row * h + h / 2); };
  QWidget* vp = view_->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, at(8, 1));
  QTest::mouseMove(vp, at(4, 2));
  // QTest::mouseMove carries no button; a drag is a move with it held.
  QMouseEvent drag(QEvent::MouseMove, at(4, 2), vp->mapToGlobal(at(4, 2)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(vp, &drag);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, at(4, 2));
  QCOMPARE(view_->selectedText(), QString::fromUtf8(" 0000000001\nCafé"));

  QGuiApplication::clipboard()->clear();
  QTest::keySequence(view_.get(), QKeySequence::Copy);
  QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(" 0000000001\nCafé"));

  // A double click takes the whole line; Ctrl+A the whole roll.
  QTest::mouseDClick(vp, Qt::LeftButton, {}, at(2, 2));
  QCOMPARE(view_->selectedText(), QString::fromUtf8("Café   2,50"));
  QTest::keySequence(view_.get(), QKeySequence::SelectAll);
  QTest::keySequence(view_.get(), QKeySequence::Copy);
  QCOMPARE(QGuiApplication::clipboard()->text(), view_->text());

  // A click without a drag selects nothing, and Ctrl+C leaves the
  // clipboard as it was.
  QTest::mouseClick(vp, Qt::LeftButton, {}, at(3, 1));
  QVERIFY(!view_->hasSelection());
  QTest::keySequence(view_.get(), QKeySequence::Copy);
  QCOMPARE(QGuiApplication::clipboard()->text(), view_->text());
}

void JournalViewTest::findGoesBothWaysAndRoundTheRoll_data() {
  QTest::addColumn<QString>("needle");
  QTest::addColumn<bool>("backwards");
  QTest::addColumn<QList<int>>("lines");  // the line of each find in turn; -1: not found
  // Lines: 0 "Simulador KRV", 1 "IVA 16%", 2 "iva", 3 "SUBTOTAL", 4 "" (empty),
  // 5 "TOTAL", then 6 "AB" and 7 "CD" back to back in memory.
  QTest::newRow("forward, any case, round to the top") << "iva" << false << QList<int>{1, 2, 1};
  QTest::newRow("backward, round to the bottom") << "total" << true << QList<int>{5, 3, 5};
  QTest::newRow("accented capitals fold too") << QString::fromUtf8("Ñ") << false << QList<int>{8};
  QTest::newRow("never across two lines") << "BC" << false << QList<int>{-1};
  QTest::newRow("printed nowhere") << "Z report" << false << QList<int>{-1};
}

void JournalViewTest::findGoesBothWaysAndRoundTheRoll() {
  QFETCH(QString, needle);
  QFETCH(bool, backwards);
  QFETCH(QList<int>, lines);
  for (const char* line : {"IVA 16%", "iva", "SUBTOTAL", "", "TOTAL", "AB", "CD", "a\xf1o"}) {
    view_->appendLine(line);
  }
  for (int expected : lines) {
    const bool found = view_->find(needle, backwards);
    QCOMPARE(found, expected >= 0);
    if (!found) continue;
    QCOMPARE(int(view_->selectionFrom().line), expected);
    QCOMPARE(view_->selectedText().toCaseFolded(), needle.toCaseFolded());
  }
}

void JournalViewTest::aFoundLineFarBackIsScrolledIntoView() {
  Printer sink{*view_};
  sink.printLine("RIF: J-1");
  for (int i = 0; i < 2000; ++i) sink.printLine("fila " + std::to_string(i));
  QVERIFY(view_->find("rif:"));
  const std::uint64_t row = 1;
  QVERIFY(view_->topRow() <= row);
  QVERIFY(row < view_->topRow() + std::uint64_t(view_->visibleRows()));
  // Scrolled back, new lines no longer pull the view down.
  sink.printLine("nueva");
  QVERIFY(view_->topRow() <= row);
}

QTEST_MAIN(JournalViewTest)
#include "journal_view_test.moc"
