#include "app/status_area.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QTime>

#include "session/printer_session.h"
#include "session/window_texts.h"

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
  showStatus(SessionSnapshot{});
}

void StatusArea::showStatus(const SessionSnapshot& now) {
  const StatusTexts texts = statusTexts(now);
  // The tooltip names both ends in full, however the row is cut.
  const QString device = QString::fromStdString(now.device);
  QString full = QStringLiteral("Puerto de la impresora: %1").arg(device);
  if (!now.hostPort.empty()) {
    full += QStringLiteral("\nPuerto del host: ") + QString::fromStdString(now.hostPort);
  }
  port_->setText(QString::fromStdString(texts.port), full);
  memory_->setText(QString::fromStdString(texts.memory));
  faults_->setText(QString::fromStdString(texts.faults));
  QPalette palette = memory_->palette();
  palette.setColor(QPalette::WindowText, now.memoryDirty
                                             ? QColor(0x9a, 0x4b, 0x00)
                                             : this->palette().color(QPalette::WindowText));
  memory_->setPalette(palette);
}

void StatusArea::say(const QString& text, bool isError) {
  last_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + text);
  QPalette palette = last_->palette();
  palette.setColor(QPalette::WindowText, isError ? QColor(0xb0, 0x00, 0x20)
                                                 : this->palette().color(QPalette::WindowText));
  last_->setPalette(palette);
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
