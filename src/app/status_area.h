#pragma once

#include <QFrame>
#include <QString>

namespace krv {

class WindowModel;

// A line of text that fits its room: cut with an ellipsis where it does
// not, the whole text in the tooltip.
class FittedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit FittedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);
  // `toolTip` empty: the text itself.
  void setText(const QString& text, const QString& toolTip = {});
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Qt::TextElideMode mode_;
};

// The rows under the button strip: the port and the host's port, the
// fiscal memory and the armed faults, and the last thing that happened.
class StatusArea : public QFrame {
  Q_OBJECT

 public:
  explicit StatusArea(QWidget* parent = nullptr);

  // The rows the model words for every window, in their colours.
  void showStatus(const WindowModel& model);
  // The last row: what was just done (a save) or went wrong.
  void showLast(const WindowModel& model);

  QString portText() const;
  QString memoryText() const;
  QString faultsText() const;
  QString lastText() const;

 private:
  FittedLabel* port_;
  FittedLabel* memory_;
  FittedLabel* faults_;
  FittedLabel* last_;
};

}  // namespace krv
