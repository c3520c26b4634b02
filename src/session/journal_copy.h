#pragma once

#include <ostream>
#include <string_view>

#include "journal/sink.h"

namespace krv {

// The --journal file: each line goes to `file` as UTF-8 (rendered as the
// pane and the console render it) and is flushed there before the paper
// gets it, so the file holds every line printed even if the program dies
// in the middle of a report. Without a file it only passes lines on.
class JournalCopy : public JournalSink {
 public:
  JournalCopy(JournalSink& paper, std::ostream* file) : paper_(paper), file_(file) {}
  void printLine(std::string_view line) override;
  void setFile(std::ostream* file) { file_ = file; }

 private:
  JournalSink& paper_;
  std::ostream* file_;
};

}  // namespace krv
