#pragma once

#include <QPlainTextEdit>
#include <string_view>

#include "journal/sink.h"

namespace krv {

// The paper roll: a read-only pane of Windows-1252 lines that only grows.
class JournalView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit JournalView(QWidget* parent = nullptr);

  // Appends one line, its control bytes shown as visible glyphs.
  void appendLine(std::string_view line);
};

// The window's journal sink. Each line is made visible before the command
// goes on, so long reports scroll on screen while they print; that is why
// pending events run here (clicks on "Guardar" and "debug" included).
class PaneSink : public JournalSink {
 public:
  explicit PaneSink(JournalView& view) : view_(view) {}
  void printLine(std::string_view line) override;

 private:
  JournalView& view_;
};

}  // namespace krv
