#include "app/status_area.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <optional>

#include "view/window_model.h"

namespace krv {

FittedLabel::FittedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FittedLabel::setText(const QString& text, const QString& toolTip) {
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
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 2, 8, 2);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(1);
  grid->addWidget(port_, 0, 0, 1, 2);
  grid->addWidget(memory_, 1, 0);
  grid->addWidget(faults_, 1, 1);
  grid->addWidget(last_, 2, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
}

namespace {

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
