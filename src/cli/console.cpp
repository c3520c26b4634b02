/*
 * Writes journal lines and messages as UTF-8 to two separate streams, and runs typed commands
 * against the simulator. A save is carried out here, while quit is only reported back, leaving the
 * caller to end its loop.
 */
#include "cli/console.h"

#include <QStringDecoder>
#include <stdexcept>

#include "engine/simulator.h"
#include "platform/cp1252.h"

namespace krv {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void Console::printLine(std::string_view line) {
  out_ << cp1252ForDisplay(line).toStdString() << '\n';
  out_.flush();
}

void Console::message(std::string_view text) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Storing the result as a QString runs the conversion, so hasError below has an answer. One
  // invalid byte makes the whole text be read as Windows-1252: a lone 0xF1 becomes ñ.
  const QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  err_ << (utf8.hasError() ? fromCp1252(text) : decoded).toStdString() << '\n';
  err_.flush();
}

Console::Request Console::command(Simulator& sim, std::string_view line) {
  const std::string_view cmd = trimmed(line);
  if (cmd.empty()) return Request::keepRunning;
  if (cmd == "save") {
    save(sim);
  } else if (cmd == "debug on" || cmd == "debug off") {
    // Said back, so a script knows from which frame on the traces apply.
    sim.setDebug(cmd == "debug on");
    message(cmd);
  } else if (cmd == "quit") {
    return Request::quit;
  } else {
    message("unknown command '" + std::string(cmd) + "': use save, debug on, debug off or quit");
  }
  return Request::keepRunning;
}

void Console::save(Simulator& sim) {
  try {
    const std::string note = sim.saveFiscalMemory();
    message("saved " + sim.memoryFile() + (note.empty() ? "" : " (" + note + ")"));
  } catch (const std::exception& e) {
    // A failed save ends as a message, so the caller's loop goes on.
    message(e.what());
  }
}

}  // namespace krv
