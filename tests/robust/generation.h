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
      v = (g * 1000003 + k * 7919) * (k % 3 == 0 ? -1 : 1) * (k % 5 == 0 ? 100000000 : 1);
      ++k;
    }
  }
  s.counters[CounterSlot::lastInvoiceNo] = g;
  return s;
}

}  // namespace krv::test
