/*
 * Draws four rows of status text, each shortened to the width it has. The model words the rows and
 * picks the colours; StatusArea copies them into its FittedLabel children, which repaint when
 * their text changes. showStatus() fills the first three rows and showLast() the fourth, so
 * refreshing the status leaves the last event standing.
 */
#include "app/status_area.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

#include "view/window_layout.h"
#include "view/window_model.h"

namespace krv {

FittedLabel::FittedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  // The width is left to the layout, so a long path cannot widen the window; the height stays at
  // the one line sizeHint() gives.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittedLabel::setText(const QString& text, const QString& toolTip) {
  // Set before the early return, because the tooltip can change while the row's text stays the
  // same, as with the port's detail.
  setToolTip(toolTip.isEmpty() ? text : toolTip);
  if (text == text_) return;
  text_ = text;
  update();
}

QSize FittedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize FittedLabel::minimumSizeHint() const {
  return {0, fontMetrics().height()};
}

void FittedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  // The text is cut at each paint from the full text_, so widening the window brings the hidden
  // part back.
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
             fontMetrics().elidedText(text_, mode_, width()));
}

StatusArea::StatusArea(QWidget* parent)
    : QFrame(parent),
      // A path keeps both its folder's start and the file's name.
      port_(new FittedLabel(Qt::ElideMiddle, this)),
      memory_(new FittedLabel(Qt::ElideRight, this)),
      faults_(new FittedLabel(Qt::ElideRight, this)),
      last_(new FittedLabel(Qt::ElideMiddle, this)) {
  setObjectName(QStringLiteral("status"));
  setFrameShape(QFrame::StyledPanel);
  port_->setObjectName(QStringLiteral("statusPort"));
  memory_->setObjectName(QStringLiteral("statusMemory"));
  faults_->setObjectName(QStringLiteral("statusFaults"));
  last_->setObjectName(QStringLiteral("statusLast"));
  // A row each, the whole width, as the layout has them: no text is cut at
  // the designed size.
  auto* rows = new QVBoxLayout(this);
  // The frame's line already takes up part of the margin. With a margin of 8 and a frame of 1, the
  // layout gets 7 and the text still starts 8 from the edge. The frame shape is set earlier
  // because frameWidth() depends on it.
  const int side = window_layout::kStatusMargin - frameWidth();
  rows->setContentsMargins(side, 2, side, 2);
  rows->setSpacing(1);
  for (FittedLabel* row : {port_, memory_, faults_, last_}) rows->addWidget(row);
}

namespace {

// Without a colour the row goes back to the area's own text colour; otherwise an earlier colour
// would stay after its cause had passed.
void colour(QWidget* row, std::optional<WindowModel::Colour> c, const QWidget* area) {
  QPalette palette = row->palette();
  palette.setColor(QPalette::WindowText, c ? QColor(c->red, c->green, c->blue)
                                           : area->palette().color(QPalette::WindowText));
  row->setPalette(palette);
}

}  // namespace

void StatusArea::showStatus(const WindowModel& model) {
  port_->setText(QString::fromStdString(model.portRow()),
                 QString::fromStdString(model.portDetail()));
  memory_->setText(QString::fromStdString(model.memoryRow()));
  faults_->setText(QString::fromStdString(model.faultsRow()));
  colour(memory_, model.memoryColour(), this);
}

void StatusArea::showLast(const WindowModel& model) {
  last_->setText(QString::fromStdString(model.lastRow()));
  colour(last_, model.lastColour(), this);
}

QString StatusArea::portText() const {
  return port_->text();
}
QString StatusArea::memoryText() const {
  return memory_->text();
}
QString StatusArea::faultsText() const {
  return faults_->text();
}
QString StatusArea::lastText() const {
  return last_->text();
}

}  // namespace krv

// moc's code for this file's classes, compiled with it rather than in a unit of its own.
#include "moc_status_area.cpp"
