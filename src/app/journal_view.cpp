/*
 * Paints the paper roll and turns keys, mouse and scrolling into calls on model_. The model
 * answers changes with a Change, which apply() carries out as a pixel scroll, repaint requests and
 * a scroll bar update. New rows wait in dirty_ until paintEvent() draws them or paintPending()
 * forces it. The scroll bar works both ways, so syncing_ tells the model's own moves from the
 * user's.
 */
#include "app/journal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <utility>

#include "link/windows1252.h"
#include "view/window_layout.h"

namespace krv {

namespace {

constexpr int kMargin = 4;

// Each byte as exactly one character, control bytes as visible glyphs, so
// columns on the pane are bytes of the line.
QString shown(std::string_view bytes) {
  // The buffer may start uninitialized because the loop writes exactly one character per byte.
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  // Where char is signed, byte 0xE9 would arrive as -23; the cast makes it 233 before the lookup.
  for (const char b : bytes) *out++ = QChar(windows1252Shown(static_cast<unsigned char>(b)));
  return text;
}

// The device's pane uses a bitmap font 11 pixels high; where it is missing
// the system's fixed-pitch font stands in at the same height.
QFont paperFont() {
  QFont font(QStringLiteral("Fixedsys"));
  font.setPixelSize(window_layout::kPaperPixels);
  // QFont only repeats the family asked for; QFontInfo tells which one the system really matched.
  if (QFontInfo(font).family() == QStringLiteral("Fixedsys")) return font;
  font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(window_layout::kPaperPixels);
  return font;
}

}  // namespace

JournalView::JournalView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(paperFont());
  const QFontMetrics metrics(font());
  // One character's width stands for all of them, which holds only while the font is fixed-pitch.
  model_.setMetrics({.charWidth = metrics.horizontalAdvance(QLatin1Char('M')),
                     .lineHeight = metrics.height(),
                     .margin = kMargin});
  ascent_ = metrics.ascent();
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  // Every pixel is painted here, so scrolling can move pixels already drawn.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setBackgroundRole(QPalette::Base);
  scrollBarTimer_.setSingleShot(true);
  scrollBarTimer_.setInterval(50);
  connect(&scrollBarTimer_, &QTimer::timeout, this, &JournalView::syncScrollBar);
}

QString JournalView::line(std::size_t i) const {
  return shown(model_.roll().line(i));
}

QString JournalView::text() const {
  return QString::fromStdString(model_.roll().text());
}

void JournalView::syncScrollBar() {
  const JournalPaneModel::ScrollBar figures = model_.scrollBar();
  QScrollBar* bar = verticalScrollBar();
  // setRange() and setValue() can call scrollContentsBy() before they return; the flag keeps that
  // from going back to the model as a user's scroll.
  syncing_ = true;
  bar->setPageStep(figures.page);
  bar->setSingleStep(1);
  bar->setRange(0, figures.last);
  bar->setValue(figures.position);
  syncing_ = false;
}

// Pixels already drawn move first, then the uncovered rows are requested at their final place. A
// negative scrollPixels moves them up. With a viewport 527 high, paintFrom 514 marks pixel rows
// 514 to 526; a negative value, or one at or past the bottom, marks none.
void JournalView::apply(const JournalPaneModel::Change& change) {
  QWidget* vp = viewport();
  if (change.scrollPixels != 0) vp->scroll(0, change.scrollPixels);
  if (change.paintAll) vp->update();
  if (change.paintFrom >= 0 && change.paintFrom < vp->height()) {
    // The scroll has asked for these rows already when it uncovered them;
    // this makes sure paintPending() sees them.
    const QRect rows(0, change.paintFrom, vp->width(), vp->height() - change.paintFrom);
    dirty_ += rows;
    vp->update(rows);
  }
  if (change.scrollBar) syncScrollBar();
}

void JournalView::appendLine(std::string_view line) {
  appendLines(std::span<const std::string_view>(&line, 1));
}

template <typename Line>
void JournalView::appendLines(std::span<const Line> lines) {
  if (lines.empty()) return;
  apply(model_.append(lines));
  // Moving the scroll bar costs more than painting a row, and a line is
  // printed every few dozen microseconds: it follows at a human pace.
  if (!scrollBarTimer_.isActive()) scrollBarTimer_.start();
}

// The template's body is in this file, so other units can link only to the element types
// instantiated here; a new type needs its own line.
template void JournalView::appendLines(std::span<const std::string_view>);
template void JournalView::appendLines(std::span<const std::string>);

void JournalView::paintPending() {
  // repaint() paints before returning, unlike update(), and paintEvent() then takes the area out
  // of dirty_.
  if (!dirty_.isEmpty()) viewport()->repaint(dirty_);
}

void JournalView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The viewport's size leaves out the frame and the scroll bar, so the model gets only the room
  // for paper.
  apply(model_.resize(viewport()->width(), viewport()->height()));
}

void JournalView::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (syncing_) return;  // the model moved the bar, not the user
  const QScrollBar* bar = verticalScrollBar();
  // The bar can lag behind the roll while its timer runs, so its value is passed with the maximum
  // it was measured against.
  apply(model_.thumb(bar->value(), bar->maximum()));
}

void JournalView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const QRect area = event->rect();
  p.fillRect(area, palette().base());
  p.setPen(palette().color(QPalette::Text));
  p.setFont(font());
  dirty_ -= area;
  const int height = model_.metrics().lineHeight;
  for (const JournalPaneModel::PaintRow& row :
       model_.paintRows(area.top(), area.top() + area.height())) {
    // drawText() places text by its baseline, not its top edge.
    const int baseline = row.y + ascent_;
    p.drawText(kMargin, baseline, shown(row.bytes));
    if (row.markFrom >= row.markTo) continue;
    // The marked part is painted again over the plain row. The marks are byte offsets with the end
    // left out: 3 and 7 take four bytes, 3 to 6. One glyph per byte lets the same offsets serve as
    // columns.
    const int x = model_.x(row.markFrom);
    const std::string_view marked = row.bytes.substr(row.markFrom, row.markTo - row.markFrom);
    p.fillRect(x, row.y, model_.x(row.markTo) - x, height, palette().highlight());
    p.setPen(palette().color(QPalette::HighlightedText));
    p.drawText(x, baseline, shown(marked));
    // The next row is drawn with this pen, so the normal colour has to come back.
    p.setPen(palette().color(QPalette::Text));
  }
}

void JournalView::keyPressEvent(QKeyEvent* event) {
  using Step = JournalPaneModel::Step;
  static constexpr std::pair<QKeySequence::StandardKey, Step> kScrollKeys[] = {
      {QKeySequence::MoveToPreviousLine, Step::LineUp},
      {QKeySequence::MoveToNextLine, Step::LineDown},
      {QKeySequence::MoveToPreviousPage, Step::PageUp},
      {QKeySequence::MoveToNextPage, Step::PageDown},
      {QKeySequence::MoveToStartOfDocument, Step::Top},
      {QKeySequence::MoveToEndOfDocument, Step::Bottom},
  };
  if (event->matches(QKeySequence::Copy)) {
    // With no selection the clipboard keeps what it had, and the key still counts as handled.
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) return selectAll();
  for (const auto& [keys, step] : kScrollKeys) {
    if (event->matches(keys)) return apply(model_.step(step));
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void JournalView::select(Spot from, Spot to) {
  apply(model_.select(from, to));
}

void JournalView::selectAll() {
  apply(model_.selectAll());
}

QString JournalView::selectedText() const {
  return QString::fromStdString(model_.selectedText());
}

void JournalView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  apply(model_.press(at.x(), at.y(), event->modifiers().testFlag(Qt::ShiftModifier)));
}

void JournalView::mouseMoveEvent(QMouseEvent* event) {
  // A move event names no button as its cause, so the buttons held down are tested instead.
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint at = event->position().toPoint();
  apply(model_.drag(at.x(), at.y()));
}

void JournalView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  const QPoint at = event->position().toPoint();
  apply(model_.doubleClick(at.x(), at.y()));
}

bool JournalView::find(const QString& needle, bool backwards) {
  const auto change = model_.find(needle.toStdString(), backwards);
  // An empty result means no match, and the view stays as it was.
  if (change) apply(*change);
  return change.has_value();
}

}  // namespace krv

// moc's code for this file's classes, compiled with it rather than in a unit of its own.
#include "moc_journal_view.cpp"
