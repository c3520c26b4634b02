// X and Z reports ('9').
#include "engine/engine.h"
#include "engine/memory_rules.h"
#include "link/protocol.h"

namespace krv {

// Prints the report, builds the answer from the same totals and, for a Z report, clears them last.
// The order matters: both printReport and dayTotalsFields read the live tables, so clearing
// earlier would put zeros on the paper and in the reply. The ten DC2 bytes go to the port before
// any of this, ahead of the reply.
Answer Engine::report(const Fields& f) {
  port_.write(std::string(10, DC2));
  const std::string_view kind = f[1];
  // Only the exact text "Z" closes the day. Any other kind, "Z1" or an empty field included,
  // prints as an X report and clears nothing.
  const bool zReport = kind == "Z";
  printReport(kind, zReport);
  // Built before a Z report clears the totals it shows.
  Answer answer = Answer::data(dayTotalsFields());
  if (zReport) {
    clearAmounts(memory.invoiceTotals);
    clearAmounts(memory.creditTotals);
    // Where the count of non-fiscal documents since this report starts.
    memory.counters[CounterSlot::nonFiscalNoAtZ] = memory.counters[CounterSlot::lastNonFiscalNo];
  }
  return answer;
}

void Engine::printReport(std::string_view kind, bool zReport) {
  journal_.printHeader();
  journal_.printLine("             REPORTE " + std::string(kind));
  using enum CounterSlot;
  Counters& c = memory.counters;
  if (zReport) {
    c[zReportNo] = nextNumber(c[zReportNo]);
    journal_.printDocumentHead("REPORTE Z#", c[zReportNo]);
  } else {
    // An X report is numbered as a non-fiscal document, so nonFiscalSinceZReport counts it: with
    // mark and counter both at 41, it becomes number 42 and the count 1. A Z report has its own
    // series and leaves this one alone.
    c[lastNonFiscalNo] = nextNumber(c[lastNonFiscalNo]);
    journal_.printDocumentHead("DNF#", c[lastNonFiscalNo]);
  }
  journal_.printLine(kSeparatorLine);
  journal_.printLine("FACTURAS");
  journal_.printTotals(memory.invoiceTotals);
  journal_.printLine(kSeparatorLine);
  journal_.printLine("NOTAS DE CREDITO");
  journal_.printTotals(memory.creditTotals);
  journal_.printLine(kSeparatorLine);

  // These lines show the last number used, not a count for the day; a Z report does not reset
  // them. An X report has already advanced the first, so it includes itself.
  journal_.printLine("Documentos no fiscales emitidos " + formatInteger(c[lastNonFiscalNo], 8));
  journal_.printLine("Notas de credito emitidas       " + formatInteger(c[lastCreditNoteNo], 8));
  journal_.printLine("Facturas emitidas               " + formatInteger(c[lastInvoiceNo], 8));
  journal_.printLine("Ultima Factura emitida        " + fmtDocNo(c[lastInvoiceNo]));
  journal_.printLine("Fecha ultima factura    " + plainDecimal(c[lastInvoiceDate]));
  // One counter under two labels, number and date: hosts read both lines.
  journal_.printLine("Ultimo d no fiscal emitido    " + fmtDocNo(c[lastNonFiscalRef]));
  journal_.printLine("Fecha ult. DNF emitido  " + plainDecimal(c[lastNonFiscalRef]));
  journal_.printLine(kPaperCutLine);
}

// The answer has 24 unlabelled fields, so position alone gives each its meaning. The two "0"
// entries and the empty thirteenth hold their places; dropping one would shift all that follow.
// Neighbours are not base and tax pairs: the baseG amounts come only at positions 21 and 22.
std::string Engine::dayTotalsFields() {
  using enum TotalSlot;
  const Totals& inv = memory.invoiceTotals;
  const Totals& cre = memory.creditTotals;
  const Counters& c = memory.counters;
  return joinFields({plainDecimal(inv[exempt]),
                     plainDecimal(inv[baseR]),
                     plainDecimal(inv[taxG]),
                     std::string("0"),
                     std::string("0"),
                     plainDecimal(cre[exempt]),
                     plainDecimal(cre[baseR]),
                     journal_.now("yymmdd"),
                     plainDecimal(inv[baseA]),
                     plainDecimal(inv[taxR]),
                     plainDecimal(inv[perceived]),
                     plainDecimal(inv[taxA]),
                     std::string(),
                     plainDecimal(cre[taxG]),
                     plainDecimal(cre[baseA]),
                     plainDecimal(cre[taxR]),
                     plainDecimal(cre[perceived]),
                     plainDecimal(cre[taxA]),
                     journal_.now("yymmddhhnnii"),
                     fmtDocNo(c[CounterSlot::paymentCount]),
                     plainDecimal(inv[baseG]),
                     plainDecimal(cre[baseG]),
                     plainDecimal(inv[igtf]),
                     plainDecimal(cre[igtf])});
}

}  // namespace krv
