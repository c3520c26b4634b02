#include "session/journal_copy.h"

#include "platform/windows1252.h"

namespace krv {

void JournalCopy::printLine(std::string_view line) {
  if (file_) file_(journalLineToUtf8(line) + '\n');
  paper_.printLine(line);
}

}  // namespace krv
