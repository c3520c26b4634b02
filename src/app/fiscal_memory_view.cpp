#include "app/fiscal_memory_view.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/state.h"
#include "journal/format.h"

namespace krv {

namespace {

// The amount slots in the order the reports print them.
struct AmountRow {
  TotalSlot slot;
  const char* label;
};
constexpr AmountRow kAmountRows[] = {
    {exempt, "Exento"},     {baseG, "Base G (16%)"},  {taxG, "IVA G (16%)"},
    {baseR, "Base R (8%)"}, {taxR, "IVA R (8%)"},     {baseA, "Base A (31%)"},
    {taxA, "IVA A (31%)"},  {perceived, "Percibido"}, {igtf, "IGTF (3%)"},
};

QString docStateText(std::int64_t state) {
  switch (state) {
    case kIdle:
      return QStringLiteral("0: ninguno abierto");
    case kInvoiceOpen:
      return QStringLiteral("1: factura abierta");
    case kCreditOrNonFiscalOpen:
      return QStringLiteral("2: nota de crédito o documento no fiscal abierto");
    case kStoredOnly:
      return QStringLiteral("3: (sólo en el archivo; todo documento lo rechaza)");
    case kPaymentBegun:
      return QStringLiteral("4: pago empezado");
    default:
      return QStringLiteral("%1: desconocido").arg(state);
  }
}

QString text(const std::string& s) {
  return QString::fromStdString(s).trimmed();
}

}  // namespace

FiscalMemoryView::FiscalMemoryView(Source source, std::function<std::string()> decimal,
                                   QWidget* parent)
    : QDialog(parent),
      source_(std::move(source)),
      decimal_(std::move(decimal)),
      tree_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("fiscalMemory"));
  setWindowTitle(QStringLiteral("Memoria fiscal"));
  setModal(false);
  tree_->setColumnCount(2);
  tree_->setHeaderLabels({QStringLiteral("Concepto"), QStringLiteral("Valor")});
  tree_->setRootIsDecorated(false);
  tree_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tree_->header()->setDefaultAlignment(Qt::AlignLeft);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addWidget(buttons);
  resize(380, 560);
  timer_.setInterval(500);
  connect(&timer_, &QTimer::timeout, this, &FiscalMemoryView::refresh);
  refresh();
}

QTreeWidgetItem* FiscalMemoryView::section(const QString& title) {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    if (tree_->topLevelItem(i)->text(0) == title) return tree_->topLevelItem(i);
  }
  auto* item = new QTreeWidgetItem(tree_, {title});
  QFont bold = item->font(0);
  bold.setBold(true);
  item->setFont(0, bold);
  item->setFirstColumnSpanned(true);
  item->setExpanded(true);
  return item;
}

void FiscalMemoryView::setRow(QTreeWidgetItem* parent, int row, const QString& label,
                              const QString& value) {
  QTreeWidgetItem* item =
      row < parent->childCount() ? parent->child(row) : new QTreeWidgetItem(parent, {label});
  item->setText(1, value);
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
}

void FiscalMemoryView::refresh() {
  const FiscalTablesView t = source_();
  const std::string sep = decimal_ ? decimal_() : ".";
  auto amount = [&](std::int64_t c) { return text(formatAmount(c, sep)); };

  QTreeWidgetItem* counters = section(QStringLiteral("Contadores"));
  int row = 0;
  setRow(counters, row++, QStringLiteral("Última factura"),
         text(fmtDocNo(t.counters[lastInvoiceNo])));
  setRow(counters, row++, QStringLiteral("Última nota de crédito"),
         text(fmtDocNo(t.counters[lastCreditNoteNo])));
  setRow(counters, row++, QStringLiteral("Último documento no fiscal"),
         text(fmtDocNo(t.counters[lastNonFiscalNo])));
  setRow(counters, row++, QStringLiteral("Último reporte Z"),
         text(fmtDocNo(t.counters[zReportNo])));
  setRow(counters, row++, QStringLiteral("Pagos"), text(plainDecimal(t.counters[paymentCount])));
  setRow(counters, row++, QStringLiteral("Fecha de la última factura"),
         text(plainDecimal(t.counters[lastInvoiceDate])));
  setRow(counters, row++, QStringLiteral("Referencia no fiscal"),
         text(plainDecimal(t.counters[lastNonFiscalRef])));

  // The totals of a closed document stay until the next one opens.
  QTreeWidgetItem* open = section(QStringLiteral("Documento abierto o último"));
  row = 0;
  setRow(open, row++, QStringLiteral("Estado"), docStateText(t.counters[docState]));
  for (const AmountRow& r : kAmountRows) {
    setRow(open, row++, QString::fromUtf8(r.label), amount(t.docTotals[r.slot]));
  }

  const std::pair<QString, const Table*> days[] = {
      {QStringLiteral("Totales del día: facturas"), &t.invoiceTotals},
      {QStringLiteral("Totales del día: notas de crédito"), &t.creditTotals},
  };
  for (const auto& [title, table] : days) {
    QTreeWidgetItem* day = section(title);
    row = 0;
    for (const AmountRow& r : kAmountRows) {
      setRow(day, row++, QString::fromUtf8(r.label), amount((*table)[r.slot]));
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
  refresh();
  timer_.start();
  QDialog::showEvent(event);
}

void FiscalMemoryView::hideEvent(QHideEvent* event) {
  timer_.stop();
  QDialog::hideEvent(event);
}

}  // namespace krv
