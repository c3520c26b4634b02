#include "app/journal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/windows1252.h"

namespace krv {

namespace {

constexpr int kMargin = 4;

// Each byte as exactly one character, control bytes as visible glyphs, so
// columns on the pane are bytes of the line.
QString shown(std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char b : bytes) *out++ = QChar(windows1252Shown(static_cast<unsigned char>(b)));
  return text;
}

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
  viewport()->setCursor(Qt::IBeamCursor);
  // Every pixel is painted here, so scrolling can move pixels already drawn.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setBackgroundRole(QPalette::Base);
  scrollBarTimer_.setSingleShot(true);
  scrollBarTimer_.setInterval(50);
  connect(&scrollBarTimer_, &QTimer::timeout, this, &JournalView::syncScrollBar);
  appendLine("Simulador KRV");
}

QString JournalView::line(std::size_t i) const {
  return shown(roll_.line(i));
}

QString JournalView::text() const {
  return QString::fromStdString(roll_.text());
}

int JournalView::visibleRows() const {
  return std::max(1, viewport()->height() / lineHeight_);
}

std::uint64_t JournalView::bottomTop() const {
  const std::uint64_t total = roll_.totalRows();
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
  appendLines(std::span<const std::string_view>(&line, 1));
}

template <typename Line>
void JournalView::appendLines(std::span<const Line> lines) {
  if (lines.empty()) return;
  const std::uint64_t firstRow = totalRows();
  for (const Line& line : lines) roll_.append(line);
  // One scroll for the whole batch: the pixels already drawn move once.
  if (follow_) scrollTo(bottomTop());
  // The rows of the new lines, if they fall in view; the scroll above has
  // asked for the same area already, this makes sure paintPending() sees it.
  const std::int64_t y =
      (static_cast<std::int64_t>(firstRow) - static_cast<std::int64_t>(top_)) * lineHeight_;
  if (y < viewport()->height()) {
    const int from = static_cast<int>(std::max<std::int64_t>(0, y));
    const QRect rows(0, from, viewport()->width(), viewport()->height() - from);
    dirty_ += rows;
    viewport()->update(rows);
  }
  // Moving the scroll bar costs more than painting a row, and a line is
  // printed every few dozen microseconds: it follows at a human pace.
  if (!scrollBarTimer_.isActive()) scrollBarTimer_.start();
}

template void JournalView::appendLines(std::span<const std::string_view>);
template void JournalView::appendLines(std::span<const std::string>);

void JournalView::paintPending() {
  if (!dirty_.isEmpty()) viewport()->repaint(dirty_);
}

void JournalView::rewrap() {
  roll_.setColumns((viewport()->width() - 2 * kMargin) / charWidth_);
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
  const bool selected = hasSelection();
  const Spot selFrom = selectionFrom();
  const Spot selTo = selectionTo();
  const std::uint64_t top = top_;
  const int firstRow = area.top() / lineHeight_;
  const int lastRow = area.bottom() / lineHeight_;
  for (int r = firstRow; r <= lastRow; ++r) {
    const std::uint64_t rowNo = top + static_cast<std::uint64_t>(r);
    if (rowNo >= roll_.totalRows()) break;
    const JournalRoll::Row row = roll_.row(rowNo);
    const std::size_t i = row.line;
    const std::string_view piece = row.bytes;
    const int baseline = r * lineHeight_ + ascent_;
    p.drawText(kMargin, baseline, shown(piece));
    if (!selected) continue;
    // The selected columns of this row, painted over in the highlight.
    const std::size_t rowFrom = row.column;
    const std::size_t rowTo = rowFrom + piece.size();
    const std::size_t a = i == selFrom.line ? std::max(rowFrom, selFrom.column) : rowFrom;
    const std::size_t b = i == selTo.line ? std::min(rowTo, selTo.column) : rowTo;
    if (i < selFrom.line || i > selTo.line || a >= b) continue;
    const int x = kMargin + static_cast<int>(a - rowFrom) * charWidth_;
    p.fillRect(x, r * lineHeight_, static_cast<int>(b - a) * charWidth_, lineHeight_,
               palette().highlight());
    p.setPen(palette().color(QPalette::HighlightedText));
    p.drawText(x, baseline, shown(piece.substr(a - rowFrom, b - a)));
    p.setPen(palette().color(QPalette::Text));
  }
}

void JournalView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

JournalView::Spot JournalView::spotAt(QPoint point) const {
  if (lineCount() == 0) return {};
  const std::uint64_t y = static_cast<std::uint64_t>(std::max(0, point.y()) / lineHeight_);
  // Between two characters: the nearer edge of the one under the mouse.
  return roll_.spotAt(std::min(top_ + y, totalRows() - 1),
                      (point.x() - kMargin + charWidth_ / 2) / charWidth_);
}

void JournalView::select(Spot from, Spot to) {
  anchor_ = from;
  cursor_ = to;
  viewport()->update();
}

void JournalView::selectAll() {
  if (lineCount() == 0) return;
  select({}, roll_.end());
}

QString JournalView::selectedText() const {
  return QString::fromStdString(roll_.text(selectionFrom(), selectionTo()));
}

void JournalView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const Spot spot = spotAt(event->position().toPoint());
  // Shift extends the selection, as in any text.
  select(event->modifiers() & Qt::ShiftModifier ? anchor_ : spot, spot);
}

void JournalView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint at = event->position().toPoint();
  // Dragging past the top or bottom edge scrolls a row at a time.
  QScrollBar* bar = verticalScrollBar();
  if (at.y() < 0) bar->setValue(bar->value() - 1);
  if (at.y() >= viewport()->height()) bar->setValue(bar->value() + 1);
  select(anchor_, spotAt(at));
}

void JournalView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  // The whole line: what a tester copies most, an amount with its label.
  const Spot spot = spotAt(event->position().toPoint());
  select({spot.line, 0}, {spot.line, roll_.line(spot.line).size()});
}

bool JournalView::find(const QString& needle, bool backwards) {
  if (lineCount() == 0) return false;
  Spot start;
  if (hasSelection()) {
    start = backwards ? selectionFrom() : selectionTo();
  } else {
    // From the rows in view: the start of the line at the top, or the end.
    start = backwards ? roll_.end() : Spot{roll_.row(top_).line, 0};
  }
  const auto hit = roll_.find(utf8ToWindows1252(needle.toStdString()), start, backwards);
  if (!hit) return false;
  select(hit->first, hit->second);
  reveal(hit->first);
  return true;
}

void JournalView::reveal(Spot spot) {
  const std::uint64_t row = roll_.rowOf(spot);
  const std::uint64_t rows = static_cast<std::uint64_t>(visibleRows());
  if (row >= top_ && row < top_ + rows) return;
  // The found row a third of the way down, so what led to it shows too.
  const std::uint64_t top = std::min(bottomTop(), row > rows / 3 ? row - rows / 3 : 0);
  follow_ = top == bottomTop();
  scrollTo(top);
  syncScrollBar();
}

}  // namespace krv
