#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace krv {

// The journal lines a control client can ask for, numbered from 1 in the
// order they were printed. Only the newest `capacity` lines are kept, so a
// simulator left running for weeks does not grow without bound; the numbers
// go on counting.
class JournalHistory {
 public:
  explicit JournalHistory(std::size_t capacity = 100000) : capacity_(capacity) {}

  // Returns the number the line got.
  std::uint64_t add(std::string text);

  // The number of the oldest line still kept, and of the next line to come.
  std::uint64_t first() const { return next_ - lines_.size(); }
  std::uint64_t next() const { return next_; }
  // Line n, which must lie in [first(), next()).
  const std::string& line(std::uint64_t n) const { return lines_[n - first()]; }

 private:
  std::size_t capacity_;
  std::deque<std::string> lines_;
  std::uint64_t next_ = 1;
};

}  // namespace krv
