#pragma once

#include <QAbstractScrollArea>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "view/journal_pane_model.h"

namespace krv {

// The paper roll: a read-only pane of Windows-1252 lines that only grows.
// The mouse selects; Ctrl+C copies the selection and Ctrl+A selects the
// whole roll. What scrolls, follows, selects and is found is the
// JournalPaneModel's to decide; this only paints it and passes it the
// user's actions.
//
// A day of reports runs to a million lines, each one painted as it is
// printed, so the pane keeps them in a JournalRoll (one block of bytes,
// wrapped by column count: the font is fixed-pitch; the Windows window
// keeps its paper the same way) and paints only the rows in view; a new
// line at the bottom scrolls the pixels already drawn and paints one row.
// Cost per line stays flat however long the roll gets.
class JournalView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit JournalView(QWidget* parent = nullptr);

  // Appends one line; control bytes show as visible glyphs.
  void appendLine(std::string_view line);
  // Appends lines as one batch (std::string or std::string_view): the
  // view scrolls and asks for painting once.
  template <typename Line>
  void appendLines(std::span<const Line> lines);

  const JournalPaneModel& model() const { return model_; }
  std::size_t lineCount() const { return model_.roll().lineCount(); }
  // A line as shown on the pane.
  QString line(std::size_t i) const;
  // The whole roll as shown, lines joined by '\n'.
  QString text() const;
  // Characters in a row; longer lines wrap at the right edge.
  int columns() const { return model_.roll().columns(); }
  std::uint64_t topRow() const { return model_.topRow(); }
  std::uint64_t totalRows() const { return model_.roll().totalRows(); }
  // Whole rows that fit in the pane.
  int visibleRows() const { return model_.visibleRows(); }

  // Paints at once whatever new lines are still waiting to be painted.
  void paintPending();

  using Spot = JournalPaneModel::Spot;
  Spot selectionFrom() const { return model_.selectionFrom(); }
  Spot selectionTo() const { return model_.selectionTo(); }
  bool hasSelection() const { return model_.hasSelection(); }
  void select(Spot from, Spot to);
  void selectAll();
  // The selected text as shown, lines joined by '\n'.
  QString selectedText() const;

  // Selects the next (or previous) place where `needle` is printed and
  // scrolls to it; false when it is printed nowhere.
  bool find(const QString& needle, bool backwards = false);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Brings the pixels and the scroll bar up to what the model changed.
  void apply(const JournalPaneModel::Change& change);
  void syncScrollBar();

  JournalPaneModel model_;
  int ascent_ = 0;
  bool syncing_ = false;
  QRegion dirty_;
  QTimer scrollBarTimer_;
};

}  // namespace krv
