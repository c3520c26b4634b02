#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krv {

// The paper roll as a window keeps it: Windows-1252 lines that only grow,
// wrapped by column count (the paper's font is fixed-pitch), with the
// places a selection and a search need. No drawing here: a window paints
// the rows in view and asks this for what they hold.
//
// A day of reports runs to a million lines, so the bytes sit back to back
// in one block and each line costs two integers besides; appending is
// constant time and a rewrap is one pass.
class JournalRoll {
 public:
  // A place between two characters: the line and the column before which
  // it lies (0 .. the line's length).
  struct Spot {
    std::size_t line = 0;
    std::size_t column = 0;
    auto operator<=>(const Spot&) const = default;
  };

  // What one row of the wrapped roll shows.
  struct Row {
    std::size_t line = 0;
    std::size_t column = 0;  // of the row's first character in its line
    std::string_view bytes;
  };

  void append(std::string_view line);

  std::size_t lineCount() const { return starts_.size(); }
  std::string_view line(std::size_t i) const;
  // The end of the last line: where a whole-roll selection stops.
  Spot end() const;

  // Characters in a row (at least 1); a longer line wraps.
  void setColumns(int columns);
  int columns() const { return columns_; }
  std::uint64_t totalRows() const { return rowEnds_.empty() ? 0 : rowEnds_.back(); }
  std::uint64_t firstRowOf(std::size_t line) const;
  // `row` below totalRows().
  Row row(std::uint64_t row) const;
  // The row a spot lies on.
  std::uint64_t rowOf(Spot spot) const;
  // The spot nearest to `column` (0 .. columns) on `row`; rows past the
  // end give the end.
  Spot spotAt(std::uint64_t row, int column) const;

  // The text from `from` up to (not including) `to`, shown as on the paper,
  // as UTF-8, lines joined by '\n'.
  std::string text(Spot from, Spot to) const;
  // The whole roll so.
  std::string text() const { return text({}, end()); }

  // The next place after `from` (or the last one before it, `backwards`)
  // where `needle` (Windows-1252) is printed inside one line, letters
  // compared without regard to case, going round at either end. Returns
  // where the match starts and ends.
  std::optional<std::pair<Spot, Spot>> find(std::string_view needle, Spot from,
                                            bool backwards) const;

 private:
  std::uint64_t rowsOf(std::size_t i) const;
  std::size_t lineAtRow(std::uint64_t row) const;
  std::size_t lineAtOffset(std::uint64_t offset) const;
  std::uint64_t offsetOf(Spot s) const { return starts_[s.line] + s.column; }

  std::string bytes_;                   // every line's bytes, back to back
  std::vector<std::uint64_t> starts_;   // where each line begins in bytes_
  std::vector<std::uint64_t> rowEnds_;  // rows up to and including each line
  int columns_ = 1;
};

// A name typed for a saved journal gets ".txt" when it has no extension.
std::string journalFileName(std::string name);

}  // namespace krv
