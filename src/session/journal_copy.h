#pragma once

#include <functional>
#include <string_view>

#include "journal/sink.h"

namespace krv {

// The --journal file: each line goes to `file` as UTF-8 (rendered as the
// pane and the console render it), line feed included, before the paper
// gets it, so the file holds every line printed even if the program dies
// in the middle of a report. Without a file it only passes lines on.
class JournalCopy : public JournalSink {
 public:
  using File = std::function<void(std::string_view text)>;
  JournalCopy(JournalSink& paper, File file) : paper_(paper), file_(std::move(file)) {}
  void printLine(std::string_view line) override;
  void setFile(File file) { file_ = std::move(file); }

 private:
  JournalSink& paper_;
  File file_;
};

}  // namespace krv
