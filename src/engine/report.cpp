// X and Z reports ('9').
#include "engine/engine.h"
#include "link/framer.h"

namespace krv {

Answer Engine::report(const Fields& f) {
  port_.write(std::string(10, DC2));
  const std::string_view kind = f[1];
  const bool zReport = kind == "Z";

  journal_.printHeader();
  journal_.printLine("             REPORTE " + std::string(kind));
  auto& c = state.counters;
  if (zReport) {
    c[zReportNo] = wrapAdd(c[zReportNo], 1);
    journal_.printDocumentHead("REPORTE Z#", c[zReportNo]);
  } else {
    c[lastNonFiscalNo] = wrapAdd(c[lastNonFiscalNo], 1);
    journal_.printDocumentHead("DNF#", c[lastNonFiscalNo]);
  }
  journal_.printLine(kSeparatorLine);
  journal_.printLine("FACTURAS");
  state.docTotal = journal_.printTotals(state.invoiceTotals);
  journal_.printLine(kSeparatorLine);
  journal_.printLine("NOTAS DE CREDITO");
  state.docTotal = journal_.printTotals(state.creditTotals);
  journal_.printLine(kSeparatorLine);

  journal_.printLine("Documentos no fiscales emitidos " + formatInteger(c[lastNonFiscalNo], 8));
  journal_.printLine("Notas de credito emitidas       " + formatInteger(c[lastCreditNoteNo], 8));
  journal_.printLine("Facturas emitidas               " + formatInteger(c[lastInvoiceNo], 8));
  journal_.printLine("Ultima Factura emitida        " + fmtDocNo(c[lastInvoiceNo]));
  journal_.printLine("Fecha ultima factura    " + plainDecimal(c[lastInvoiceDate]));
  // One counter under two labels, number and date: hosts read both lines.
  journal_.printLine("Ultimo d no fiscal emitido    " + fmtDocNo(c[lastNonFiscalRef]));
  journal_.printLine("Fecha ult. DNF emitido  " + plainDecimal(c[lastNonFiscalRef]));
  journal_.printLine(kPaperCutLine);

  const Table& inv = state.invoiceTotals;
  const Table& cre = state.creditTotals;
  // Built before a Z report clears the totals it shows.
  std::string reply = joinFields({plainDecimal(inv[exempt]),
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
                                  fmtDocNo(c[paymentCount]),
                                  plainDecimal(inv[baseG]),
                                  plainDecimal(cre[baseG]),
                                  plainDecimal(inv[igtf]),
                                  plainDecimal(cre[igtf])});

  if (zReport) {
    state.docTotal = 0;
    for (int i = 0; i < kAmountSlots; ++i) {
      state.invoiceTotals[i] = 0;
      state.creditTotals[i] = 0;
    }
  }
  return Answer::data(std::move(reply));
}

}  // namespace krv
