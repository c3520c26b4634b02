/*
 * Sends each journal line to the optional file, flushed at once, then onward.
 */
#include "cli/journal_copy.h"

#include "platform/cp1252.h"

namespace krv {

void JournalCopy::printLine(std::string_view line) {
  if (file_) {
    *file_ << cp1252ForDisplay(line).toStdString() << '\n';
    file_->flush();
  }
  paper_.printLine(line);
}

}  // namespace krv
