#include "app/journal_view.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include "platform/cp1252.h"

namespace krv {

namespace {

// The device's pane uses a bitmap font 11 pixels high; where it is missing
// the system's fixed-pitch font stands in at the same height.
QFont paperFont() {
  QFont font(QStringLiteral("Fixedsys"));
  font.setPixelSize(11);
  if (QFontInfo(font).family() == QStringLiteral("Fixedsys")) return font;
  font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(11);
  return font;
}

}  // namespace

JournalView::JournalView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFont(paperFont());
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setMaximumBlockCount(0);  // the roll is never cut
  setUndoRedoEnabled(false);
  setPlainText(QStringLiteral("Simulador KRV"));
}

void JournalView::appendLine(std::string_view line) {
  appendPlainText(cp1252ForDisplay(line));
}

void PaneSink::printLine(std::string_view line) {
  view_.appendLine(line);
  QCoreApplication::processEvents();
  view_.viewport()->repaint();
}

}  // namespace krv
