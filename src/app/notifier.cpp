/*
 * Shows the window's messages, errors and questions as Qt boxes and dialogs. An owner that is
 * missing or not visible is replaced by no owner, and for messages and errors it also switches to
 * a box that blocks until it is closed. With a visible owner, openBox() makes a box that frees
 * itself, and error() keeps a pointer to its own so that later errors go into the same box.
 * Questions block in either case and return the answer.
 */
#include "app/notifier.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "app/words.h"

namespace krv {

namespace {

// A box owned by a window that is not shown yet (start-up) would be placed
// against nothing; such boxes stand on their own.
QWidget* shownOwner(QWidget* owner) {
  return owner && owner->isVisible() ? owner : nullptr;
}

QMessageBox* openBox(QMessageBox::Icon icon, QWidget* owner, const QString& text) {
  auto* box = new QMessageBox(icon, word("boxTitle"), text, QMessageBox::Ok, owner);
  // The box deletes itself when closed, so a caller that keeps the pointer must hold it in
  // something that notices, as errorBox_ does.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
  return box;
}

}  // namespace

Notifier::~Notifier() {
  // The QPointer is null once the box has gone, by closing or with its owner, and deleting null
  // does nothing.
  delete errorBox_.data();
}

void Notifier::message(QWidget* owner, const QString& text) {
  if (!shownOwner(owner)) {
    QMessageBox::information(nullptr, word("boxTitle"), text);
    return;
  }
  openBox(QMessageBox::Information, owner, text);
}

void Notifier::error(QWidget* owner, const QString& text) {
  if (!shownOwner(owner)) {
    QMessageBox::critical(nullptr, word("boxTitle"), text);
    return;
  }
  // Deletion on close is deferred to the event loop, so a box just closed may still exist while
  // hidden; the visibility test makes a new one then.
  if (errorBox_ && errorBox_->isVisible()) {
    // The count includes the error that opened the box: the second error makes it 2, the third 3.
    // A new box starts again at 1.
    ++errorsInBox_;
    errorBox_->setText(text);
    errorBox_->setInformativeText(QString::fromStdString(errorsSinceText(errorsInBox_)));
    return;
  }
  errorsInBox_ = 1;
  errorBox_ = openBox(QMessageBox::Critical, owner, text);
}

void Notifier::notice(QWidget* owner, const QString& text) {
  openBox(QMessageBox::Warning, shownOwner(owner), text);
}

bool Notifier::askText(QWidget* owner, const QString& label, QString& text) {
  bool ok = false;
  const QString answer = QInputDialog::getText(shownOwner(owner), word("boxTitle"), label,
                                               QLineEdit::Normal, text, &ok);
  // On cancel the caller's text stays as it was.
  if (ok) text = answer;
  return ok;
}

WindowModel::CloseAnswer Notifier::askSave(QWidget* owner, const QString& question) {
  // The buttons named in the window's language, whatever Qt's translations
  // the system has.
  QMessageBox box(QMessageBox::Question, word("boxTitle"), question, QMessageBox::NoButton,
                  shownOwner(owner));
  QPushButton* yes = box.addButton(word("yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(word("no"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(word("cancel"), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == yes) return WindowModel::CloseAnswer::save;
  if (box.clickedButton() == no) return WindowModel::CloseAnswer::discard;
  return WindowModel::CloseAnswer::cancel;
}

QString Notifier::saveFileName(QWidget* owner, const QString& caption, const QString& folder) {
  return QFileDialog::getSaveFileName(
      shownOwner(owner), caption, folder,
      word("textFiles") + QStringLiteral(" (*.txt);;") + word("allFiles") + QStringLiteral(" (*)"));
}

}  // namespace krv
