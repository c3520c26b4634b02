#pragma once

#include <cstdint>

#include "engine/state.h"

namespace krv::test {

// The memory as the save loop writes it in its g-th save. Every slot is a
// different function of g, some beyond 32 bits and some negative, so a file
// mixed from two saves cannot pass for one; lastInvoiceNo holds g itself.
inline FiscalMemory generation(std::int64_t g) {
  FiscalMemory s;
  int k = 0;
  for (Table* t :
       std::array<Table*, 4>{&s.docTotals, &s.invoiceTotals, &s.counters, &s.creditTotals}) {
    for (auto& v : *t) {
      v = (g * 1000003 + k * 7919) * (k % 3 == 0 ? -1 : 1) * (k % 5 == 0 ? 1000000 : 1);
      ++k;
    }
  }
  // Within what a printer holds, or the load would refuse it: an IGTF of
  // 0 or more, numbers of ten digits, a state a printer can be in.
  for (Totals* t : {&s.docTotals, &s.invoiceTotals, &s.creditTotals}) {
    (*t)[TotalSlot::igtf] = g * 31 + k++;
  }
  for (const CounterSlot c : {CounterSlot::lastCreditNoteNo, CounterSlot::lastNonFiscalNo,
                              CounterSlot::paymentCount, CounterSlot::zReportNo}) {
    s.counters[c] = (g * 1000003 + k++) % 10'000'000'000;
  }
  s.counters[CounterSlot::docState] = g % 5;
  s.counters[CounterSlot::lastInvoiceNo] = g;
  return s;
}

}  // namespace krv::test
