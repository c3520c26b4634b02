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

#include "session/journal_roll.h"

namespace krv {

// The paper roll: a read-only pane of Windows-1252 lines that only grows.
// The mouse selects; Ctrl+C copies the selection and Ctrl+A selects the
// whole roll.
//
// A day of reports runs to a million lines, each one painted as it is
// printed, so the pane keeps them in a JournalRoll (one block of bytes,
// wrapped by column count: the font is fixed-pitch; the Windows window
// keeps its paper the same way) and paints only the rows in view; a new
// line at the bottom scrolls the pixels already drawn and paints one row.
// Cost per line stays flat however long the roll gets.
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

  std::size_t lineCount() const { return roll_.lineCount(); }
  // A line as shown on the pane.
  QString line(std::size_t i) const;
  // The whole roll as shown, lines joined by '\n'.
  QString text() const;
  // Characters in a row; longer lines wrap at the right edge.
  int columns() const { return roll_.columns(); }
  // The first row in view; the view follows new lines while it shows the
  // last one.
  std::uint64_t topRow() const { return top_; }
  std::uint64_t totalRows() const { return roll_.totalRows(); }
  // Whole rows that fit in the pane.
  int visibleRows() const;

  // Paints at once whatever new lines are still waiting to be painted.
  void paintPending();

  // A place between two characters: the line and the column before which
  // it lies (0 .. the line's length).
  using Spot = JournalRoll::Spot;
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
  void rewrap();
  std::uint64_t bottomTop() const;
  void scrollTo(std::uint64_t top);
  void syncScrollBar();
  // Scrolls so that `spot` is in view, when it is not.
  void reveal(Spot spot);

  JournalRoll roll_;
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
