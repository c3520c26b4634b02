#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "view/journal_roll.h"

namespace krv {

// The paper pane as both windows show it: the roll, the rows in view,
// whether the view follows new lines, the selection, and what the mouse,
// the keys and a search do to them. No drawing and no window system here:
// a window tells it its pixel size and the user's actions, applies the
// Change each one returns to the pixels it has drawn, and paints the rows
// paintRows() lists.
//
// The view follows the end while it shows the last row; scrolling back
// stops that, and coming back to the last row (by any means) starts it
// again. The selection is held in lines and columns, so new lines and a
// rewrap leave it where it was.
class JournalPaneModel {
 public:
  using Spot = JournalRoll::Spot;

  // The font's cell and the blank edge left of the text, in pixels.
  struct Metrics {
    int charWidth = 1;
    int lineHeight = 1;
    int margin = 4;
  };

  // What a window does to its pixels after an action, in this order.
  struct Change {
    // Move the rows already drawn by this many pixels (negative: up, the
    // view went down the roll); the platform paints what is uncovered.
    int scrollPixels = 0;
    // Paint everything in view again (a long jump, or the selection moved).
    bool paintAll = false;
    // Paint from this y to the bottom again (new lines in view); -1: none.
    int paintFrom = -1;
    // The scroll bar's range or position changed by the user's hand: show it
    // now. New lines never ask: the bar follows them at a human pace.
    bool scrollBar = false;

    Change& operator+=(const Change& later);
  };

  // The ways a key or a scroll bar arrow moves the view.
  enum class Step { LineUp, LineDown, PageUp, PageDown, Top, Bottom };

  // A scroll bar's figures, clamped to what an int holds: positions run
  // from 0 to `last`, `page` rows fit in view.
  struct ScrollBar {
    int position = 0;
    int last = 0;
    int page = 1;
  };

  // One row to paint: its bytes drawn from (margin, y), and the selected
  // bytes [markFrom, markTo) of them drawn highlighted from x(markFrom).
  struct PaintRow {
    int y = 0;
    std::string_view bytes;
    std::size_t markFrom = 0;
    std::size_t markTo = 0;
  };

  // Starts with "Simulador KRV", as the printer's paper does.
  JournalPaneModel();

  void setMetrics(Metrics metrics);
  const Metrics& metrics() const { return metrics_; }
  // The pane's inner size in pixels: rewraps the roll and keeps the view at
  // the end when it followed, or where it was as far as the roll allows.
  Change resize(int width, int height);

  // std::string or std::string_view lines, as one batch: the view moves
  // once and the rows of the new lines in view are painted.
  template <typename Line>
  Change append(std::span<const Line> lines);
  Change append(std::string_view line);

  Change step(Step step);
  // By a number of rows (negative: up), as a wheel does.
  Change scrollBy(std::int64_t rows);
  // The scroll bar's thumb moved to `position` of 0..`last`. The end of its
  // track is the end of the roll even when the bar has not yet caught up
  // with the latest lines, so dragging it down follows again.
  Change thumb(std::int64_t position, std::int64_t last);

  // The mouse, at a point of the pane in pixels. A press starts a selection
  // there (with Shift, `extend`, it moves the end of the current one); a
  // drag moves its end and, past the top or bottom edge, scrolls a row; a
  // double click takes the whole line, an amount with its label.
  Change press(int x, int y, bool extend);
  Change drag(int x, int y);
  Change doubleClick(int x, int y);
  Spot spotAt(int x, int y) const;

  Change select(Spot from, Spot to);
  Change selectAll();
  bool hasSelection() const { return anchor_ != cursor_; }
  Spot selectionFrom() const { return std::min(anchor_, cursor_); }
  Spot selectionTo() const { return std::max(anchor_, cursor_); }
  // What a copy puts on the clipboard: the selection as shown, UTF-8, lines
  // joined by '\n'.
  std::string selectedText() const;

  // Selects the next (or previous) place where `needle` (UTF-8) is printed,
  // letters compared without regard to case, going round at either end,
  // and scrolls it into view a third of the way down. The search starts
  // at the selection, or else at the rows in view: forward from the line
  // at the top, backward from the end. Nothing when it is printed nowhere.
  std::optional<Change> find(std::string_view needle, bool backwards);

  // The rows that cross the pixel rows [top, bottom) of the pane.
  std::vector<PaintRow> paintRows(int top, int bottom) const;
  // Where column `column` of a row starts, in pixels.
  int x(std::size_t column) const;

  const JournalRoll& roll() const { return roll_; }
  std::uint64_t topRow() const { return top_; }
  bool following() const { return follow_; }
  int visibleRows() const;
  ScrollBar scrollBar() const;

 private:
  std::uint64_t bottomTop() const;
  Change moveTo(std::uint64_t top);
  Change reveal(Spot spot);

  JournalRoll roll_;
  Metrics metrics_;
  int height_ = 0;
  std::uint64_t top_ = 0;
  bool follow_ = true;
  Spot anchor_;  // where the selection began
  Spot cursor_;  // where it ends, the mouse's side
};

}  // namespace krv
