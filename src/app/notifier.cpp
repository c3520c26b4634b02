#include "app/notifier.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QWidget>

namespace krv {

namespace {

// A box owned by a window that is not shown yet (start-up) would be placed
// against nothing; such boxes stand on their own.
QWidget* shownOwner(QWidget* owner) {
  return owner && owner->isVisible() ? owner : nullptr;
}

}  // namespace

void Notifier::message(QWidget* owner, const QString& text) {
  QMessageBox::information(shownOwner(owner), QString::fromLatin1(kAppTitle), text);
}

void Notifier::error(QWidget* owner, const QString& text) {
  QMessageBox::critical(shownOwner(owner), QString::fromLatin1(kAppTitle), text);
}

void Notifier::notice(QWidget* owner, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kAppTitle), text,
                              QMessageBox::Ok, shownOwner(owner));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

bool Notifier::askText(QWidget* owner, const QString& label, QString& text) {
  bool ok = false;
  const QString answer = QInputDialog::getText(shownOwner(owner), QString::fromLatin1(kAppTitle),
                                               label, QLineEdit::Normal, text, &ok);
  if (ok) text = answer;
  return ok;
}

QString Notifier::saveFileName(QWidget* owner, const QString& caption) {
  return QFileDialog::getSaveFileName(shownOwner(owner), caption, QString(),
                                      QStringLiteral("Texto (*.txt);;Todos (*)"));
}

}  // namespace krv
