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

// Letters of Windows-1252 folded to small ones, for a search that ignores
// case: A-Z, and the accented capitals (not the multiplication sign).
unsigned char folded(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

bool sameLetter(char a, char b) {
  return folded(static_cast<unsigned char>(a)) == folded(static_cast<unsigned char>(b));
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

std::string_view JournalView::bytesOf(std::size_t i) const {
  const std::uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
  return std::string_view(bytes_).substr(starts_[i], end - starts_[i]);
}

std::uint64_t JournalView::rowsOf(std::size_t i) const {
  const std::uint64_t n = bytesOf(i).size();
  return std::max<std::uint64_t>(1, (n + columns_ - 1) / columns_);
}

QString JournalView::line(std::size_t i) const {
  return shown(bytesOf(i));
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
  appendLines(std::span<const std::string_view>(&line, 1));
}

template <typename Line>
void JournalView::appendLines(std::span<const Line> lines) {
  if (lines.empty()) return;
  const std::uint64_t firstRow = totalRows();
  for (const Line& line : lines) {
    const std::uint64_t rowsBefore = totalRows();
    starts_.push_back(bytes_.size());
    bytes_.append(line);
    rowEnds_.push_back(rowsBefore + rowsOf(lineCount() - 1));
  }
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
  const bool selected = hasSelection();
  const Spot selFrom = selectionFrom();
  const Spot selTo = selectionTo();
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
    const int baseline = r * lineHeight_ + ascent_;
    p.drawText(kMargin, baseline, shown(piece));
    if (!selected) continue;
    // The selected columns of this row, painted over in the highlight.
    const std::size_t rowFrom = static_cast<std::size_t>(from);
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
  const std::int64_t y = std::max(0, point.y()) / lineHeight_;
  const std::uint64_t row = std::min(top_ + static_cast<std::uint64_t>(y), totalRows() - 1);
  const std::size_t i = static_cast<std::size_t>(
      std::upper_bound(rowEnds_.begin(), rowEnds_.end(), row) - rowEnds_.begin());
  // Between two characters: the nearer edge of the one under the mouse.
  const int x = std::clamp((point.x() - kMargin + charWidth_ / 2) / charWidth_, 0, columns_);
  const std::uint64_t column =
      (row - firstRowOf(i)) * static_cast<std::uint64_t>(columns_) + static_cast<std::uint64_t>(x);
  return {i, static_cast<std::size_t>(std::min<std::uint64_t>(column, bytesOf(i).size()))};
}

void JournalView::select(Spot from, Spot to) {
  anchor_ = from;
  cursor_ = to;
  viewport()->update();
}

void JournalView::selectAll() {
  if (lineCount() == 0) return;
  select({}, {lineCount() - 1, bytesOf(lineCount() - 1).size()});
}

QString JournalView::selectedText() const {
  const Spot from = selectionFrom();
  const Spot to = selectionTo();
  QString out;
  for (std::size_t i = from.line; i <= to.line && i < lineCount(); ++i) {
    const std::string_view bytes = bytesOf(i);
    const std::size_t a = i == from.line ? std::min(from.column, bytes.size()) : 0;
    const std::size_t b = i == to.line ? std::min(to.column, bytes.size()) : bytes.size();
    if (i != from.line) out += QLatin1Char('\n');
    if (a < b) out += shown(bytes.substr(a, b - a));
  }
  return out;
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
  select({spot.line, 0}, {spot.line, bytesOf(spot.line).size()});
}

std::size_t JournalView::lineAtOffset(std::uint64_t offset) const {
  // The last line starting at or before the offset: empty lines share
  // their start with the line after them and can hold no match.
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                  starts_.begin()) -
         1;
}

bool JournalView::find(const QString& needleText, bool backwards) {
  const std::string needle = utf8ToWindows1252(needleText.toStdString());
  if (needle.empty() || lineCount() == 0) return false;
  auto offsetOf = [this](Spot s) { return starts_[s.line] + s.column; };
  std::uint64_t start;
  if (hasSelection()) {
    start = offsetOf(backwards ? selectionFrom() : selectionTo());
  } else {
    const auto firstInView = static_cast<std::size_t>(
        std::upper_bound(rowEnds_.begin(), rowEnds_.end(), top_) - rowEnds_.begin());
    start = backwards ? bytes_.size() : starts_[std::min(firstInView, lineCount() - 1)];
  }
  const auto begin = bytes_.begin();
  const auto end = bytes_.end();
  // A match must lie inside one line: the lines sit back to back in bytes_.
  auto inOneLine = [&](std::string::const_iterator at) {
    const auto offset = static_cast<std::uint64_t>(at - begin);
    const std::size_t i = lineAtOffset(offset);
    return offset + needle.size() <= starts_[i] + bytesOf(i).size();
  };
  auto forward = [&](std::uint64_t from, std::uint64_t to) {
    for (auto at = begin + static_cast<std::ptrdiff_t>(from);;) {
      at = std::search(at, begin + static_cast<std::ptrdiff_t>(to), needle.begin(), needle.end(),
                       sameLetter);
      if (at == begin + static_cast<std::ptrdiff_t>(to)) return end;
      if (inOneLine(at)) return at;
      ++at;
    }
  };
  auto backward = [&](std::uint64_t from, std::uint64_t to) {
    // The last match that ends at or before `to`.
    for (auto last = begin + static_cast<std::ptrdiff_t>(to);;) {
      const auto at = std::find_end(begin + static_cast<std::ptrdiff_t>(from), last, needle.begin(),
                                    needle.end(), sameLetter);
      if (at == last) return end;
      if (inOneLine(at)) return at;
      last = at + static_cast<std::ptrdiff_t>(needle.size()) - 1;
    }
  };
  std::string::const_iterator hit;
  if (!backwards) {
    hit = forward(start, bytes_.size());
    if (hit == end) hit = forward(0, std::min<std::uint64_t>(start + needle.size(), bytes_.size()));
  } else {
    hit = backward(0, start);
    if (hit == end)
      hit = backward(start > needle.size() ? start - needle.size() : 0, bytes_.size());
  }
  if (hit == end) return false;
  const auto offset = static_cast<std::uint64_t>(hit - begin);
  const std::size_t i = lineAtOffset(offset);
  const Spot from{i, static_cast<std::size_t>(offset - starts_[i])};
  select(from, {i, from.column + needle.size()});
  reveal(from);
  return true;
}

void JournalView::reveal(Spot spot) {
  const std::uint64_t row =
      firstRowOf(spot.line) + spot.column / static_cast<std::size_t>(columns_);
  const std::uint64_t rows = static_cast<std::uint64_t>(visibleRows());
  if (row >= top_ && row < top_ + rows) return;
  // The found row a third of the way down, so what led to it shows too.
  const std::uint64_t top = std::min(bottomTop(), row > rows / 3 ? row - rows / 3 : 0);
  follow_ = top == bottomTop();
  scrollTo(top);
  syncScrollBar();
}

}  // namespace krv
