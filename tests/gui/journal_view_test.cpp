#include "app/journal_view.h"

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

 private:
  std::unique_ptr<JournalView> view_;
};

void JournalViewTest::scrolledRowsMatchAFreshPaint() {
  PaneSink sink(*view_);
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
  PaneSink sink(*view_);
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
  PaneSink sink(*view_);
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

QTEST_MAIN(JournalViewTest)
#include "journal_view_test.moc"
