#pragma once

#include <QPointer>
#include <QString>

#include "view/window_model.h"

class QMessageBox;
class QWidget;

namespace krv {

// Where the window's messages go and where its questions are asked. The
// real one shows boxes and dialogs; tests override it so nothing blocks,
// every text is captured and every answer is given.
//
// Once the window is on screen, no box waits for OK: a modal box opened
// while a frame is being handled would hold every frame behind it, and
// the host would time out. Before that (start-up) the port has nothing to
// deliver yet, so those boxes wait as designed.
class Notifier {
 public:
  virtual ~Notifier();
  // The program's own messages (the port, the set-up buttons).
  virtual void message(QWidget* owner, const QString& text);
  // Errors that escaped a handler. One box shows the latest; a burst of
  // errors does not stack up windows.
  virtual void error(QWidget* owner, const QString& text);
  // News that must not stop the printer (the port lost and back).
  virtual void notice(QWidget* owner, const QString& text);
  // One line of text, offered with `text` filled in; false when cancelled.
  virtual bool askText(QWidget* owner, const QString& label, QString& text);
  // The question asked before closing with changes (Sí / No / Cancelar).
  virtual WindowModel::CloseAnswer askSave(QWidget* owner, const QString& question);
  // A file to write, the dialog opening in `folder`; empty when cancelled.
  virtual QString saveFileName(QWidget* owner, const QString& caption, const QString& folder);

 private:
  QPointer<QMessageBox> errorBox_;
  int errorsInBox_ = 0;
};

}  // namespace krv
