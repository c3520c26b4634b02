#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

#include "engine/state.h"
#include "journal/journal.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace krv {

// "Memoria fiscal": what the printer remembers, read only: the counters,
// the document state and the open (or last) document's totals, and the day totals of invoices and
// of credit notes. It follows the printer while it is open, so a tester can watch a document being
// built without asking the host for a status.
class FiscalMemoryView : public QDialog {
  Q_OBJECT

 public:
  using Source = std::function<FiscalMemory()>;
  // `decimal` gives the separator amounts are shown with, as on the paper.
  FiscalMemoryView(Source source, std::function<std::string()> decimal, QWidget* parent = nullptr);

  // Reads the tables again now.
  void refresh();
  // The value shown on the row labelled `label` under `section`; empty if
  // there is no such row.
  QString value(const QString& section, const QString& label) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTreeWidgetItem* section(const QString& title);
  void setRow(QTreeWidgetItem* section, int row, const QString& label, const QString& value);

  Source source_;
  std::function<std::string()> decimal_;
  QTreeWidget* tree_;
  QTimer timer_;
};

}  // namespace krv
