#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "journal/sink.h"

namespace krv {

class Simulator;

// The terminal side of the headless front end: journal lines on `out`,
// messages on `err`, and the commands typed on standard input.
class Console : public JournalSink {
 public:
  Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // Journal bytes are Windows-1252; the terminal gets UTF-8, rendered as the
  // window's pane renders them (a CR or LF a host put in a description shows
  // as a picture), so each journal line is exactly one output line. Flushed
  // at once, so a reader at the other end of a pipe sees it immediately.
  void printLine(std::string_view line) override;
  // The text a window would show in a message or error box. Core messages
  // may quote a command's Windows-1252 fields; those are converted too.
  void message(std::string_view text);

  enum class Request { keepRunning, quit };
  // "save", "debug on", "debug off", "quit"; surrounding blanks and a CR
  // (a Windows terminal) are ignored, an empty line does nothing.
  Request command(Simulator& sim, std::string_view line);
  // Saves and says where, or shows why it failed.
  void save(Simulator& sim);

 private:
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace krv
