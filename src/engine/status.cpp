// Status queries ('8'): read-only answers from the fiscal memory.
#include "engine/engine.h"
#include "link/framer.h"

namespace krv {
namespace {

std::string pair(std::int64_t a, std::int64_t b) {
  return joinFields({plainDecimal(a), plainDecimal(b)});
}

}  // namespace

Answer Engine::statusQuery(const Fields& f) {
  return Answer::data(statusText(f));
}

std::string Engine::statusText(const Fields& f) {
  // The date and the time are two readings of the clock, as on the printer.
  state.statusHeader =
      "38\x1c"
      "00\x1c"
      "4a\x1c";
  state.statusHeader += journal_.now("yymmdd");
  state.statusHeader.push_back(FS);
  state.statusHeader += journal_.now("hhmmii");
  state.statusHeader.push_back(FS);

  const std::string_view sub = f[1];
  // An empty sub-query is answered like an unknown one: the header alone.
  const char q = sub.empty() ? '\0' : sub.front();
  const Table& inv = state.invoiceTotals;
  const Table& cre = state.creditTotals;
  const std::string& h = state.statusHeader;
  switch (q) {
    case 'A':
      return h + pair(inv[baseG], inv[taxG]);
    case 'B':
      return h + pair(inv[baseR], inv[taxR]);
    case 'C':
      return h + pair(inv[baseA], inv[taxA]);
    case 'D':
      return h +
             "0\x1c"
             "0";
    case 'E':
      return h + plainDecimal(inv[exempt]);
    case 'N': {
      // State 3 shows as 2: hosts know only the states they can set.
      const std::int64_t docStateShown = state.state() == kStoredOnly ? 2 : state.state();
      return joinFields({"0", "0" + plainDecimal(docStateShown), "45", journal_.now("yymmdd"),
                         journal_.now("hhnnss"), plainDecimal(state.counters[paymentCount]),
                         plainDecimal(state.counters[lastInvoiceNo]),
                         plainDecimal(state.counters[lastNonFiscalNo]),
                         plainDecimal(state.counters[zReportNo])});
    }
    case 'O':
      return h + plainDecimal(cre[exempt]);
    case 'P':
      return h + pair(cre[baseG], cre[taxG]);
    case 'Q':
      return h + pair(cre[baseR], cre[taxR]);
    case 'R':
      return h + pair(cre[baseA], cre[taxA]);
    case 'S':
      return h + "0";
    case 'T':
      return h + plainDecimal(state.counters[lastCreditNoteNo]);
    case 'U':
      return h + pair(inv[igtf], cre[igtf]);
    case 'V':
      return h + "26.4";
    case 'W':
      return h +
             "1600\x1c"
             "0800\x1c"
             "3100";
    default:
      return h;
  }
}

}  // namespace krv
