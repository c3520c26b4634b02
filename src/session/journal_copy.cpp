/*
 * Converts and ends each line for the file only; the paper receives the original bytes.
 */
#include "session/journal_copy.h"

#include "link/windows1252.h"
#include "platform/text_file.h"

namespace krv {

void JournalCopy::printLine(std::string_view line) {
  if (file_) file_(journalLineToUtf8(line) + std::string(textFileLineEnd()));
  paper_.printLine(line);
}

}  // namespace krv
