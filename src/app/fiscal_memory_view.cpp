/*
 * Shows the printer's memory as a two-column tree of titled sections. Each refresh() asks source_
 * for a new FiscalMemory, has fiscalMemoryRows() format it, and writes the values into tree items
 * that are reused from one pass to the next. A timer repeats this between showEvent() and
 * hideEvent(), so a hidden view does no polling of its own.
 */
#include "app/fiscal_memory_view.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/words.h"
#include "text/window_words.h"
#include "view/window_layout.h"

namespace krv {

FiscalMemoryView::FiscalMemoryView(Source source, std::function<std::string()> decimal,
                                   QWidget* parent)
    : QDialog(parent),
      source_(std::move(source)),
      decimal_(std::move(decimal)),
      tree_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("fiscalMemory"));
  setWindowTitle(word("memoryTitle"));
  setModal(false);
  tree_->setColumnCount(2);
  tree_->setHeaderLabels({word("memoryConcept"), word("memoryValue")});
  tree_->setRootIsDecorated(false);
  tree_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tree_->header()->setDefaultAlignment(Qt::AlignLeft);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close only hides the dialog, so the object and its rows remain for the next show.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addWidget(buttons);
  resize(380, 560);
  timer_.setInterval(window_layout::kMemoryRefreshMs);
  connect(&timer_, &QTimer::timeout, this, &FiscalMemoryView::refresh);
  // The source is called during construction, so it must work by then; value() can answer before
  // the first show.
  refresh();
}

// The title is the key: an item is made the first time a title appears and found again afterwards.
QTreeWidgetItem* FiscalMemoryView::section(const QString& title) {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    if (tree_->topLevelItem(i)->text(0) == title) return tree_->topLevelItem(i);
  }
  auto* item = new QTreeWidgetItem(tree_, {title});
  QFont bold = item->font(0);
  bold.setBold(true);
  item->setFont(0, bold);
  // Spanning and expanding act through the view, so the item must already be in the tree.
  item->setFirstColumnSpanned(true);
  item->setExpanded(true);
  return item;
}

// Rows match by position and the label is written only on creation, so a section must keep its
// rows' order between refreshes.
void FiscalMemoryView::setRow(QTreeWidgetItem* parent, int row, const QString& label,
                              const QString& value) {
  QTreeWidgetItem* item =
      row < parent->childCount() ? parent->child(row) : new QTreeWidgetItem(parent, {label});
  item->setText(1, value);
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
}

void FiscalMemoryView::refresh() {
  // Without a callback, amounts use a point.
  const std::string sep = decimal_ ? decimal_() : ".";
  for (const MemorySection& shown : fiscalMemoryRows(source_(), sep)) {
    QTreeWidgetItem* item = section(QString::fromStdString(shown.title));
    int row = 0;
    for (const MemoryRow& r : shown.rows) {
      setRow(item, row++, QString::fromStdString(r.label), QString::fromStdString(r.value));
    }
  }
}

QString FiscalMemoryView::value(const QString& title, const QString& label) const {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* s = tree_->topLevelItem(i);
    if (s->text(0) != title) continue;
    for (int j = 0; j < s->childCount(); ++j) {
      if (s->child(j)->text(0) == label) return s->child(j)->text(1);
    }
  }
  return {};
}

void FiscalMemoryView::showEvent(QShowEvent* event) {
  // Refreshing first spares the reader one timer interval of old values.
  refresh();
  timer_.start();
  QDialog::showEvent(event);
}

void FiscalMemoryView::hideEvent(QHideEvent* event) {
  timer_.stop();
  QDialog::hideEvent(event);
}

}  // namespace krv

// moc's code for this file's classes, compiled with it rather than in a unit of its own.
#include "moc_fiscal_memory_view.cpp"
