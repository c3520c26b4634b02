/*
 * Searches the journal from a one-row bar and reports a miss in a label. The buttons, Enter and
 * outside callers all end in findNext(), which passes the field's text to the JournalView and gets
 * back only whether it was found. The bar keeps no search position of its own.
 */
#include "app/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "app/journal_view.h"
#include "app/words.h"

namespace krv {

FindBar::FindBar(JournalView& journal, QWidget* parent)
    : QFrame(parent), journal_(journal), field_(new QLineEdit(this)), result_(new QLabel(this)) {
  setObjectName(QStringLiteral("findBar"));
  setFrameShape(QFrame::StyledPanel);
  field_->setObjectName(QStringLiteral("findText"));
  field_->setPlaceholderText(word("findPlaceholder"));
  field_->setClearButtonEnabled(true);
  auto button = [this](const char* name, const QString& text, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
  };
  QToolButton* previous = button("findPrevious", word("findPrevious"), word("findPreviousHint"));
  QToolButton* next = button("findNext", word("findNext"), word("findNextHint"));
  QToolButton* close = button("findClose", QStringLiteral("✕"), word("findCloseHint"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(2);
  row->addWidget(field_, 1);
  row->addWidget(previous);
  row->addWidget(next);
  row->addWidget(result_);
  row->addWidget(close);
  connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
  connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
  connect(close, &QToolButton::clicked, this, &QWidget::hide);
  // Any edit drops the old message, so "not found" never stands beside text that was not searched.
  connect(field_, &QLineEdit::textChanged, result_, &QLabel::clear);
  // An explicit hide keeps the bar out of sight when its parent is shown, until open().
  hide();
}

void FindBar::open() {
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

bool FindBar::findNext(bool backwards) {
  // With nothing to search for, the bar opens for typing; false here puts no message in the label.
  if (field_->text().isEmpty()) {
    open();
    return false;
  }
  const bool found = journal_.find(field_->text(), backwards);
  result_->setText(found ? QString() : word("notFound"));
  return found;
}

QString FindBar::result() const {
  return result_->text();
}

// QLineEdit leaves Enter and Escape unaccepted, so they travel up from the field to this handler.
void FindBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      findNext(event->modifiers() & Qt::ShiftModifier);
      return;
    case Qt::Key_Escape:
      hide();
      journal_.setFocus();
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

}  // namespace krv

// moc's code for this file's classes, compiled with it rather than in a unit of its own.
#include "moc_find_bar.cpp"
