#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;

namespace krv {

class JournalView;

// Find on the journal: a field, previous and next. Enter finds the next,
// Shift+Enter the previous, Escape closes the bar.
class FindBar : public QFrame {
  Q_OBJECT

 public:
  FindBar(JournalView& journal, QWidget* parent = nullptr);

  // Shows the bar with the field ready for typing.
  void open();
  // Finds the next (or previous) place; says so in the bar when there is
  // none. False then.
  bool findNext(bool backwards = false);
  QLineEdit& field() { return *field_; }
  QString result() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  JournalView& journal_;
  QLineEdit* field_;
  QLabel* result_;
};

}  // namespace krv
