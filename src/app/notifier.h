#pragma once

#include <QString>

class QWidget;

namespace krv {

// The application's title: the caption of every message and error box.
inline constexpr const char* kAppTitle = "Krv Sim PF";

// Where the window's messages go and where its questions are asked. The
// real one shows boxes and dialogs; tests override it so nothing blocks,
// every text is captured and every answer is given.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // The program's own messages (the port, the set-up buttons); waits for OK.
  virtual void message(QWidget* owner, const QString& text);
  // Errors that escaped a handler; waits for OK.
  virtual void error(QWidget* owner, const QString& text);
  // News that must not stop the printer (the port lost and back).
  virtual void notice(QWidget* owner, const QString& text);
  // One line of text, offered with `text` filled in; false when cancelled.
  virtual bool askText(QWidget* owner, const QString& label, QString& text);
  // A file to write; empty when cancelled.
  virtual QString saveFileName(QWidget* owner, const QString& caption);
};

}  // namespace krv
