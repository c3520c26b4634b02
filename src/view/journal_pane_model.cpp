#include "view/journal_pane_model.h"

#include <climits>
#include <cstdlib>

#include "link/windows1252.h"

namespace krv {

namespace {

int clampToInt(std::uint64_t value) {
  return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX));
}

}  // namespace

JournalPaneModel::Change& JournalPaneModel::Change::operator+=(const Change& later) {
  // Rows asked for before a scroll have moved since: simpler to paint all.
  if (paintFrom >= 0 && later.scrollPixels != 0) paintAll = true;
  scrollPixels += later.scrollPixels;
  paintAll = paintAll || later.paintAll;
  if (later.paintFrom >= 0) {
    paintFrom = paintFrom < 0 ? later.paintFrom : std::min(paintFrom, later.paintFrom);
  }
  scrollBar = scrollBar || later.scrollBar;
  return *this;
}

JournalPaneModel::JournalPaneModel() {
  roll_.append("Simulador KRV");
}

void JournalPaneModel::setMetrics(Metrics metrics) {
  // Rows and columns are pixels divided by these.
  metrics.charWidth = std::max(1, metrics.charWidth);
  metrics.lineHeight = std::max(1, metrics.lineHeight);
  metrics_ = metrics;
}

int JournalPaneModel::visibleRows() const {
  return std::max(1, height_ / metrics_.lineHeight);
}

std::uint64_t JournalPaneModel::bottomTop() const {
  const std::uint64_t total = roll_.totalRows();
  const auto rows = static_cast<std::uint64_t>(visibleRows());
  return total > rows ? total - rows : 0;
}

JournalPaneModel::ScrollBar JournalPaneModel::scrollBar() const {
  return {clampToInt(top_), clampToInt(bottomTop()), visibleRows()};
}

JournalPaneModel::Change JournalPaneModel::moveTo(std::uint64_t top) {
  Change change;
  const std::int64_t delta = static_cast<std::int64_t>(top) - static_cast<std::int64_t>(top_);
  top_ = top;
  if (delta == 0) return change;
  // Rows still in view move as pixels; a longer jump paints everything.
  if (std::abs(delta) < visibleRows()) {
    change.scrollPixels = static_cast<int>(-delta) * metrics_.lineHeight;
  } else {
    change.paintAll = true;
  }
  return change;
}

JournalPaneModel::Change JournalPaneModel::resize(int width, int height) {
  height_ = std::max(0, height);
  roll_.setColumns((width - 2 * metrics_.margin) / metrics_.charWidth);
  top_ = follow_ ? bottomTop() : std::min(top_, bottomTop());
  // A pane grown to show the last row follows from then on, as it would
  // had the user scrolled there.
  follow_ = top_ == bottomTop();
  return {.paintAll = true, .scrollBar = true};
}

JournalPaneModel::Change JournalPaneModel::append(std::string_view line) {
  return append(std::span<const std::string_view>(&line, 1));
}

template <typename Line>
JournalPaneModel::Change JournalPaneModel::append(std::span<const Line> lines) {
  Change change;
  if (lines.empty()) return change;
  const std::uint64_t firstRow = roll_.totalRows();
  for (const Line& line : lines) roll_.append(line);
  // One scroll for the whole batch: the pixels already drawn move once.
  if (follow_) change = moveTo(bottomTop());
  // The rows of the new lines, where they fall in view.
  const std::int64_t y =
      (static_cast<std::int64_t>(firstRow) - static_cast<std::int64_t>(top_)) * metrics_.lineHeight;
  if (y < height_) change.paintFrom = static_cast<int>(std::max<std::int64_t>(0, y));
  return change;
}

template JournalPaneModel::Change JournalPaneModel::append(std::span<const std::string_view>);
template JournalPaneModel::Change JournalPaneModel::append(std::span<const std::string>);

JournalPaneModel::Change JournalPaneModel::scrollBy(std::int64_t rows) {
  const auto last = static_cast<std::int64_t>(bottomTop());
  const std::int64_t top =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(top_) + rows, 0, last);
  follow_ = top == last;
  Change change = moveTo(static_cast<std::uint64_t>(top));
  change.scrollBar = true;
  return change;
}

JournalPaneModel::Change JournalPaneModel::step(Step step) {
  const std::int64_t page = visibleRows();
  const auto top = static_cast<std::int64_t>(top_);
  switch (step) {
    case Step::LineUp:
      return scrollBy(-1);
    case Step::LineDown:
      return scrollBy(1);
    case Step::PageUp:
      return scrollBy(-page);
    case Step::PageDown:
      return scrollBy(page);
    case Step::Top:
      return scrollBy(-top);
    case Step::Bottom:
      break;
  }
  return scrollBy(static_cast<std::int64_t>(bottomTop()) - top);
}

JournalPaneModel::Change JournalPaneModel::thumb(std::int64_t position, std::int64_t last) {
  if (position >= last) return step(Step::Bottom);
  return scrollBy(std::max<std::int64_t>(0, position) - static_cast<std::int64_t>(top_));
}

JournalPaneModel::Spot JournalPaneModel::spotAt(int x, int y) const {
  if (roll_.lineCount() == 0) return {};
  const std::uint64_t row = top_ + static_cast<std::uint64_t>(std::max(0, y) / metrics_.lineHeight);
  // Between two characters: the nearer edge of the one under the mouse.
  return roll_.spotAt(std::min(row, roll_.totalRows() - 1),
                      (x - metrics_.margin + metrics_.charWidth / 2) / metrics_.charWidth);
}

JournalPaneModel::Change JournalPaneModel::press(int x, int y, bool extend) {
  const Spot spot = spotAt(x, y);
  return select(extend ? anchor_ : spot, spot);
}

JournalPaneModel::Change JournalPaneModel::drag(int x, int y) {
  Change change;
  if (y < 0) change = step(Step::LineUp);
  if (y >= height_) change = step(Step::LineDown);
  change += select(anchor_, spotAt(x, y));
  return change;
}

JournalPaneModel::Change JournalPaneModel::doubleClick(int x, int y) {
  const Spot spot = spotAt(x, y);
  return select({spot.line, 0}, {spot.line, roll_.line(spot.line).size()});
}

JournalPaneModel::Change JournalPaneModel::select(Spot from, Spot to) {
  anchor_ = from;
  cursor_ = to;
  return {.paintAll = true};
}

JournalPaneModel::Change JournalPaneModel::selectAll() {
  return select({}, roll_.end());
}

std::string JournalPaneModel::selectedText() const {
  return roll_.text(selectionFrom(), selectionTo());
}

std::optional<JournalPaneModel::Change> JournalPaneModel::find(std::string_view needle,
                                                               bool backwards) {
  Spot start;
  if (hasSelection()) {
    start = backwards ? selectionFrom() : selectionTo();
  } else {
    // The whole line at the top, even when only its last rows show.
    start = backwards ? roll_.end() : Spot{roll_.row(top_).line, 0};
  }
  const auto hit = roll_.find(utf8ToWindows1252(needle), start, backwards);
  if (!hit) return std::nullopt;
  Change change = select(hit->first, hit->second);
  change += reveal(hit->first);
  return change;
}

JournalPaneModel::Change JournalPaneModel::reveal(Spot spot) {
  const std::uint64_t row = roll_.rowOf(spot);
  const auto rows = static_cast<std::uint64_t>(visibleRows());
  if (row >= top_ && row < top_ + rows) return {};
  // The found row a third of the way down, so what led to it shows too.
  const std::uint64_t top = std::min(bottomTop(), row > rows / 3 ? row - rows / 3 : 0);
  return scrollBy(static_cast<std::int64_t>(top) - static_cast<std::int64_t>(top_));
}

int JournalPaneModel::x(std::size_t column) const {
  return metrics_.margin + static_cast<int>(column) * metrics_.charWidth;
}

std::vector<JournalPaneModel::PaintRow> JournalPaneModel::paintRows(int top, int bottom) const {
  std::vector<PaintRow> rows;
  const bool selected = hasSelection();
  const Spot from = selectionFrom();
  const Spot to = selectionTo();
  const int height = metrics_.lineHeight;
  for (int r = std::max(0, top) / height; r * height < bottom; ++r) {
    const std::uint64_t rowNo = top_ + static_cast<std::uint64_t>(r);
    if (rowNo >= roll_.totalRows()) break;
    const JournalRoll::Row row = roll_.row(rowNo);
    PaintRow paint{r * height, row.bytes};
    // The selected columns of this row, counted from its first character.
    if (selected && row.line >= from.line && row.line <= to.line) {
      const std::size_t rowTo = row.column + row.bytes.size();
      const std::size_t a = row.line == from.line ? std::max(row.column, from.column) : row.column;
      const std::size_t b = row.line == to.line ? std::min(rowTo, to.column) : rowTo;
      if (a < b) {
        paint.markFrom = a - row.column;
        paint.markTo = b - row.column;
      }
    }
    rows.push_back(paint);
  }
  return rows;
}

}  // namespace krv
