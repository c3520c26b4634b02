#pragma once

#include <QString>

class QWidget;

namespace krv {

// The application's title: the caption of every message and error box.
inline constexpr const char* kAppTitle = "Krv Sim PF";

// Where the window's messages go. The real one shows boxes with one OK
// button; tests override it so nothing blocks and every text is captured.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // The program's own messages (the port, the set-up buttons); waits for OK.
  virtual void message(QWidget* owner, const QString& text);
  // Errors that escaped a handler; waits for OK.
  virtual void error(QWidget* owner, const QString& text);
  // News that must not stop the printer (the port lost and back).
  virtual void notice(QWidget* owner, const QString& text);
};

}  // namespace krv
