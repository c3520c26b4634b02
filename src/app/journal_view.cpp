#include "app/journal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/cp1252.h"

namespace krv {

namespace {

constexpr int kMargin = 4;

// The device's pane uses a bitmap font 11 pixels high; where it is missing
// the system's fixed-pitch font stands in at the same height.
QFont paperFont() {
  QFont font(QStringLiteral("Fixedsys"));
  font.setPixelSize(11);
  if (QFontInfo(font).family() == QStringLiteral("Fixedsys")) return font;
  font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(11);
  return font;
}

}  // namespace

JournalView::JournalView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(paperFont());
  const QFontMetrics metrics(font());
  lineHeight_ = std::max(1, metrics.height());
  charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
  ascent_ = metrics.ascent();
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  // Every pixel is painted here, so scrolling can move pixels already drawn.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setBackgroundRole(QPalette::Base);
  scrollBarTimer_.setSingleShot(true);
  scrollBarTimer_.setInterval(50);
  connect(&scrollBarTimer_, &QTimer::timeout, this, &JournalView::syncScrollBar);
  appendLine("Simulador KRV");
}

std::string_view JournalView::bytesOf(std::size_t i) const {
  const std::uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
  return std::string_view(bytes_).substr(starts_[i], end - starts_[i]);
}

std::uint64_t JournalView::rowsOf(std::size_t i) const {
  const std::uint64_t n = bytesOf(i).size();
  return std::max<std::uint64_t>(1, (n + columns_ - 1) / columns_);
}

QString JournalView::line(std::size_t i) const {
  return cp1252ForDisplay(bytesOf(i));
}

QString JournalView::text() const {
  QString out;
  for (std::size_t i = 0; i < lineCount(); ++i) {
    if (i) out += QLatin1Char('\n');
    out += line(i);
  }
  return out;
}

int JournalView::visibleRows() const {
  return std::max(1, viewport()->height() / lineHeight_);
}

std::uint64_t JournalView::totalRows() const {
  return rowEnds_.empty() ? 0 : rowEnds_.back();
}

std::uint64_t JournalView::bottomTop() const {
  const std::uint64_t total = totalRows();
  const std::uint64_t rows = static_cast<std::uint64_t>(visibleRows());
  return total > rows ? total - rows : 0;
}

void JournalView::syncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  syncing_ = true;
  bar->setPageStep(visibleRows());
  bar->setSingleStep(1);
  bar->setRange(0, static_cast<int>(std::min<std::uint64_t>(bottomTop(), INT_MAX)));
  bar->setValue(static_cast<int>(std::min<std::uint64_t>(top_, INT_MAX)));
  syncing_ = false;
}

void JournalView::scrollTo(std::uint64_t top) {
  const std::int64_t delta = static_cast<std::int64_t>(top) - static_cast<std::int64_t>(top_);
  top_ = top;
  if (delta == 0) return;
  if (std::abs(delta) < visibleRows()) {
    viewport()->scroll(0, static_cast<int>(-delta) * lineHeight_);
  } else {
    viewport()->update();
  }
}

void JournalView::appendLine(std::string_view line) {
  const std::uint64_t firstRow = totalRows();
  starts_.push_back(bytes_.size());
  bytes_.append(line);
  rowEnds_.push_back(firstRow + rowsOf(lineCount() - 1));
  if (follow_) scrollTo(bottomTop());
  // The rows of the new line, if they fall in view; the scroll above has
  // asked for the same area already, this makes sure paintPending() sees it.
  const std::int64_t y =
      (static_cast<std::int64_t>(firstRow) - static_cast<std::int64_t>(top_)) * lineHeight_;
  if (y < viewport()->height()) {
    const QRect rows(0, static_cast<int>(y), viewport()->width(),
                     viewport()->height() - static_cast<int>(y));
    dirty_ += rows;
    viewport()->update(rows);
  }
  // Moving the scroll bar costs more than painting a row, and a line is
  // printed every few dozen microseconds: it follows at a human pace.
  if (!scrollBarTimer_.isActive()) scrollBarTimer_.start();
}

void JournalView::paintPending() {
  if (!dirty_.isEmpty()) viewport()->repaint(dirty_);
}

void JournalView::rewrap() {
  const int columns = std::max(1, (viewport()->width() - 2 * kMargin) / charWidth_);
  if (columns == columns_) return;
  columns_ = columns;
  std::uint64_t rows = 0;
  for (std::size_t i = 0; i < lineCount(); ++i) {
    rows += rowsOf(i);
    rowEnds_[i] = rows;
  }
}

void JournalView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  rewrap();
  top_ = follow_ ? bottomTop() : std::min(top_, bottomTop());
  syncScrollBar();
  viewport()->update();
}

void JournalView::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (syncing_) return;  // the pixels have moved already
  QScrollBar* bar = verticalScrollBar();
  follow_ = bar->value() == bar->maximum();
  scrollTo(static_cast<std::uint64_t>(bar->value()));
}

void JournalView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const QRect area = event->rect();
  p.fillRect(area, palette().base());
  p.setPen(palette().color(QPalette::Text));
  p.setFont(font());

  dirty_ -= area;
  const std::uint64_t top = top_;
  const int firstRow = area.top() / lineHeight_;
  const int lastRow = area.bottom() / lineHeight_;
  std::uint64_t row = top + static_cast<std::uint64_t>(firstRow);
  // The line holding `row`: the first whose cumulative row count passes it.
  std::size_t i = static_cast<std::size_t>(std::upper_bound(rowEnds_.begin(), rowEnds_.end(), row) -
                                           rowEnds_.begin());
  for (int r = firstRow; r <= lastRow && i < lineCount(); ++r, ++row) {
    if (row >= rowEnds_[i]) ++i;
    if (i >= lineCount()) break;
    const std::uint64_t lineTop = rowEnds_[i] - rowsOf(i);
    const std::string_view bytes = bytesOf(i);
    const std::uint64_t from = (row - lineTop) * static_cast<std::uint64_t>(columns_);
    const std::string_view piece =
        from < bytes.size() ? bytes.substr(from, static_cast<std::size_t>(columns_)) : "";
    p.drawText(kMargin, r * lineHeight_ + ascent_, cp1252ForDisplay(piece));
  }
}

void JournalView::keyPressEvent(QKeyEvent* event) {
  // The roll cannot be edited; copying all of it is what a tester wants.
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)) {
    QApplication::clipboard()->setText(text());
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void PaneSink::printLine(std::string_view line) {
  view_.appendLine(line);
  QCoreApplication::processEvents();
  view_.paintPending();
}

}  // namespace krv
