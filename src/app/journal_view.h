#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// The paper roll: a read-only pane of Windows-1252 lines that only grows.
// The mouse selects; Ctrl+C copies the selection and Ctrl+A selects the
// whole roll.
//
// A day of reports runs to a million lines, each one painted as it is
// printed, so the pane keeps the raw bytes in one block, wraps them by
// column count (the font is fixed-pitch) and paints only the rows in view;
// a new line at the bottom scrolls the pixels already drawn and paints one
// row. Cost per line stays flat however long the roll gets.
class JournalView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit JournalView(QWidget* parent = nullptr);

  // Appends one line; control bytes show as visible glyphs.
  void appendLine(std::string_view line);
  // Appends lines as one batch (std::string or std::string_view): the
  // view scrolls and asks for painting once.
  template <typename Line>
  void appendLines(std::span<const Line> lines);

  std::size_t lineCount() const { return starts_.size(); }
  // A line as shown on the pane.
  QString line(std::size_t i) const;
  // The whole roll as shown, lines joined by '\n'.
  QString text() const;
  // Characters in a row; longer lines wrap at the right edge.
  int columns() const { return columns_; }
  // The first row in view; the view follows new lines while it shows the
  // last one.
  std::uint64_t topRow() const { return top_; }
  std::uint64_t totalRows() const;
  // Whole rows that fit in the pane.
  int visibleRows() const;

  // Paints at once whatever new lines are still waiting to be painted.
  void paintPending();

  // A place between two characters: the line and the column before which
  // it lies (0 .. the line's length).
  struct Spot {
    std::size_t line = 0;
    std::size_t column = 0;
    auto operator<=>(const Spot&) const = default;
  };
  // The selection, from its first character up to (not including) `to`.
  Spot selectionFrom() const { return std::min(anchor_, cursor_); }
  Spot selectionTo() const { return std::max(anchor_, cursor_); }
  bool hasSelection() const { return anchor_ != cursor_; }
  void select(Spot from, Spot to);
  void selectAll();
  // The selected text as shown, lines joined by '\n'.
  QString selectedText() const;
  // The spot under a point of the viewport.
  Spot spotAt(QPoint viewportPoint) const;

  // Selects the next (or previous) place where `needle` is printed, letters
  // compared without regard to case, going round at either end; the search
  // starts at the selection, or at the rows in view. False when it is
  // printed nowhere.
  bool find(const QString& needle, bool backwards = false);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::string_view bytesOf(std::size_t i) const;
  std::uint64_t rowsOf(std::size_t i) const;
  void rewrap();
  std::uint64_t bottomTop() const;
  void scrollTo(std::uint64_t top);
  void syncScrollBar();
  std::uint64_t firstRowOf(std::size_t i) const { return rowEnds_[i] - rowsOf(i); }
  std::size_t lineAtOffset(std::uint64_t offset) const;
  // Scrolls so that `spot` is in view, when it is not.
  void reveal(Spot spot);

  std::string bytes_;                   // every line's bytes, back to back
  std::vector<std::uint64_t> starts_;   // where each line begins in bytes_
  std::vector<std::uint64_t> rowEnds_;  // rows up to and including each line
  int columns_ = 1;
  int lineHeight_ = 1;
  int charWidth_ = 1;
  int ascent_ = 0;
  std::uint64_t top_ = 0;
  bool follow_ = true;
  bool syncing_ = false;
  Spot anchor_;  // where the selection began
  Spot cursor_;  // where it ends, the mouse's side
  QRegion dirty_;
  QTimer scrollBarTimer_;
};

}  // namespace krv
