/*
 * Numbers journal lines and keeps only the newest, or none at capacity zero.
 */
#include "control/journal_history.h"

namespace krv {

std::uint64_t JournalHistory::add(std::string text) {
  if (capacity_ == 0) return next_++;
  if (lines_.size() == capacity_) lines_.pop_front();
  lines_.push_back(std::move(text));
  return next_++;
}

}  // namespace krv
