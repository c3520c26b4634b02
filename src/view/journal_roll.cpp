#include "view/journal_roll.h"

#include <algorithm>

#include "link/windows1252.h"

namespace krv {

namespace {

// Letters of Windows-1252 folded to small ones, for a search that ignores
// case: A-Z, and the accented capitals (not the multiplication sign).
unsigned char folded(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

bool sameLetter(char a, char b) {
  return folded(static_cast<unsigned char>(a)) == folded(static_cast<unsigned char>(b));
}

}  // namespace

void JournalRoll::append(std::string_view line) {
  const std::uint64_t before = totalRows();
  starts_.push_back(bytes_.size());
  bytes_.append(line);
  rowEnds_.push_back(before + rowsOf(lineCount() - 1));
}

std::string_view JournalRoll::line(std::size_t i) const {
  const std::uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
  return std::string_view(bytes_).substr(starts_[i], end - starts_[i]);
}

JournalRoll::Spot JournalRoll::end() const {
  if (lineCount() == 0) return {};
  return {lineCount() - 1, line(lineCount() - 1).size()};
}

std::uint64_t JournalRoll::rowsOf(std::size_t i) const {
  const std::uint64_t n = line(i).size();
  return std::max<std::uint64_t>(1, (n + columns_ - 1) / columns_);
}

void JournalRoll::setColumns(int columns) {
  columns = std::max(1, columns);
  if (columns == columns_) return;
  columns_ = columns;
  std::uint64_t rows = 0;
  for (std::size_t i = 0; i < lineCount(); ++i) {
    rows += rowsOf(i);
    rowEnds_[i] = rows;
  }
}

std::uint64_t JournalRoll::firstRowOf(std::size_t i) const {
  return rowEnds_[i] - rowsOf(i);
}

std::size_t JournalRoll::lineAtRow(std::uint64_t row) const {
  // The first line whose rows, counted from the top, pass `row`.
  return static_cast<std::size_t>(std::upper_bound(rowEnds_.begin(), rowEnds_.end(), row) -
                                  rowEnds_.begin());
}

JournalRoll::Row JournalRoll::row(std::uint64_t row) const {
  const std::size_t i = lineAtRow(row);
  if (i >= lineCount()) return {lineCount(), 0, {}};
  const std::string_view bytes = line(i);
  const std::uint64_t from = (row - firstRowOf(i)) * static_cast<std::uint64_t>(columns_);
  if (from >= bytes.size()) return {i, static_cast<std::size_t>(from), {}};
  return {i, static_cast<std::size_t>(from),
          bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(columns_))};
}

std::uint64_t JournalRoll::rowOf(Spot spot) const {
  if (spot.line >= lineCount()) return totalRows();
  // A spot at the very end of a full row stays on that row.
  const std::uint64_t within = std::min<std::uint64_t>(
      spot.column / static_cast<std::size_t>(columns_), rowsOf(spot.line) - 1);
  return firstRowOf(spot.line) + within;
}

JournalRoll::Spot JournalRoll::spotAt(std::uint64_t rowNo, int column) const {
  if (lineCount() == 0) return {};
  if (rowNo >= totalRows()) return end();
  const Row r = row(rowNo);
  const std::size_t c = static_cast<std::size_t>(std::clamp(column, 0, columns_));
  return {r.line, std::min(r.column + c, line(r.line).size())};
}

std::string JournalRoll::text(Spot from, Spot to) const {
  std::string out;
  for (std::size_t i = from.line; i <= to.line && i < lineCount(); ++i) {
    const std::string_view bytes = line(i);
    const std::size_t a = i == from.line ? std::min(from.column, bytes.size()) : 0;
    const std::size_t b = i == to.line ? std::min(to.column, bytes.size()) : bytes.size();
    if (i != from.line) out += '\n';
    if (a < b) out += journalLineToUtf8(bytes.substr(a, b - a));
  }
  return out;
}

std::size_t JournalRoll::lineAtOffset(std::uint64_t offset) const {
  // The last line starting at or before the offset: empty lines share
  // their start with the line after them and can hold no match.
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                  starts_.begin()) -
         1;
}

std::optional<std::pair<JournalRoll::Spot, JournalRoll::Spot>> JournalRoll::find(
    std::string_view needle, Spot fromSpot, bool backwards) const {
  if (needle.empty() || lineCount() == 0) return std::nullopt;
  fromSpot = std::min(fromSpot, end());
  const std::uint64_t start = offsetOf(fromSpot);
  const auto begin = bytes_.begin();
  const auto stop = bytes_.end();
  auto at = [&](std::uint64_t offset) { return begin + static_cast<std::ptrdiff_t>(offset); };
  // Lines sit back to back in bytes_: a match must not run into the next.
  auto inOneLine = [&](std::string::const_iterator it) {
    const auto offset = static_cast<std::uint64_t>(it - begin);
    const std::size_t i = lineAtOffset(offset);
    return offset + needle.size() <= starts_[i] + line(i).size();
  };
  auto forward = [&](std::uint64_t from, std::uint64_t to) {
    for (auto it = at(from);;) {
      it = std::search(it, at(to), needle.begin(), needle.end(), sameLetter);
      if (it == at(to)) return stop;
      if (inOneLine(it)) return it;
      ++it;
    }
  };
  auto backward = [&](std::uint64_t from, std::uint64_t to) {
    // The last match that ends at or before `to`.
    for (auto last = at(to);;) {
      const auto it = std::find_end(at(from), last, needle.begin(), needle.end(), sameLetter);
      if (it == last) return stop;
      if (inOneLine(it)) return it;
      last = it + static_cast<std::ptrdiff_t>(needle.size()) - 1;
    }
  };
  std::string::const_iterator hit;
  if (!backwards) {
    hit = forward(start, bytes_.size());
    if (hit == stop)
      hit = forward(0, std::min<std::uint64_t>(start + needle.size(), bytes_.size()));
  } else {
    hit = backward(0, start);
    if (hit == stop) {
      hit = backward(start > needle.size() ? start - needle.size() : 0, bytes_.size());
    }
  }
  if (hit == stop) return std::nullopt;
  const auto offset = static_cast<std::uint64_t>(hit - begin);
  const std::size_t i = lineAtOffset(offset);
  const Spot found{i, static_cast<std::size_t>(offset - starts_[i])};
  return std::pair{found, Spot{i, found.column + needle.size()}};
}

std::string journalFileName(std::string name) {
  // Either separator: the name may come from a Windows dialog.
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  // A dot that starts the name (".journal") is no extension.
  const bool hasExtension = dot != std::string::npos && dot > base && dot + 1 < name.size();
  if (!hasExtension) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    name += ".txt";
  }
  return name;
}

}  // namespace krv
