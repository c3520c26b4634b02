// Status queries ('8'): read-only answers from the fiscal memory.
#include <array>
#include <utility>

#include "engine/engine.h"
#include "engine/memory_rules.h"
#include "link/protocol.h"

namespace krv {
namespace {

std::string pair(std::int64_t a, std::int64_t b) {
  return joinFields({plainDecimal(a), plainDecimal(b)});
}

// The taxed classes' codes, four digits each: "1600", FS, "0800", FS, "3100".
std::string taxRates() {
  std::string out;
  for (const TaxClass& c : kTaxClasses) {
    // A class without a tax slot has no rate to list and leaves no empty field behind.
    if (!c.taxSlot) continue;
    if (!out.empty()) out.push_back(FS);
    const std::string code = plainDecimal(c.code);
    // Pads to four digits, so 800 becomes "0800". The size test guards an unsigned subtraction,
    // which would wrap to a huge count for a code longer than four digits.
    out += std::string(code.size() < 4 ? 4 - code.size() : 0, '0') + code;
  }
  return out;
}

}  // namespace

Answer Engine::statusQuery(const Fields& f) {
  return Answer::data(statusText(f));
}

// Most sub-queries append their values to a common header of fixed codes, date and time. 'N' is
// the exception: documentStatus builds a whole record with its own date and time, and the header
// made here is dropped.
std::string Engine::statusText(const Fields& f) {
  // The date and the time are two readings of the clock, as on the printer.
  std::string h =
      "38\x1c"
      "00\x1c"
      "4a\x1c";
  h += journal_.now("yymmdd");
  h.push_back(FS);
  h += journal_.now("hhmmii");
  h.push_back(FS);

  const std::string_view sub = f[1];
  // An empty sub-query is answered like an unknown one: the header alone.
  const char q = sub.empty() ? '\0' : sub.front();
  using enum TotalSlot;
  const Totals& inv = memory.invoiceTotals;
  const Totals& cre = memory.creditTotals;
  const Counters& c = memory.counters;
  switch (q) {
    case 'A':
      return h + pair(inv[baseG], inv[taxG]);
    case 'B':
      return h + pair(inv[baseR], inv[taxR]);
    case 'C':
      return h + pair(inv[baseA], inv[taxA]);
    case 'D':
      // The literal is split because a hex escape takes every hex digit after it: "\x1c0" would be
      // read as one character, not a separator and a zero. The header's literals are split for the
      // same reason.
      return h +
             "0\x1c"
             "0";
    case 'E':
      return h + plainDecimal(inv[exempt]);
    case 'N':
      return documentStatus();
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
      return h + plainDecimal(c[CounterSlot::lastCreditNoteNo]);
    case 'U':
      // Unlike the base and tax pairs, this one sets the invoices' IGTF beside the credit notes'.
      return h + pair(inv[igtf], cre[igtf]);
    case 'V':
      return h + "26.4";
    case 'W':
      return h + taxRates();
    default:
      return h;
  }
}

// Each value is placed by its field's index, so the order of the put calls does not matter, and a
// field never put goes out empty but keeps its place.
std::string Engine::documentStatus() {
  using enum GeneralStatusField;
  const Counters& c = memory.counters;
  std::array<std::string, kGeneralStatusFields> record;
  const auto put = [&record](GeneralStatusField field, std::string value) {
    record[static_cast<std::size_t>(field)] = std::move(value);
  };
  // State 3 shows as 2: hosts know only the states they can set.
  const std::int64_t docStateShown =
      memory.docState() == DocState::storedOnly
          ? static_cast<std::int64_t>(DocState::creditOrNonFiscalOpen)
          : c[CounterSlot::docState];
  put(fixed0, "0");
  put(docState, "0" + plainDecimal(docStateShown));
  put(fixed45, "45");
  put(date, journal_.now("yymmdd"));
  put(time, journal_.now("hhnnss"));
  put(paymentCount, plainDecimal(c[CounterSlot::paymentCount]));
  // Holds across a rollover: with the mark at 9999999998 and the last number 3, the difference is
  // -9999999995, and adding 9999999999 gives 4.
  put(nonFiscalSinceZ, plainDecimal(nonFiscalSinceZReport(c)));
  put(lastInvoiceNo, plainDecimal(c[CounterSlot::lastInvoiceNo]));
  put(lastNonFiscalNo, plainDecimal(c[CounterSlot::lastNonFiscalNo]));
  put(zReportNo, plainDecimal(c[CounterSlot::zReportNo]));
  return joinFields(record);
}

}  // namespace krv
