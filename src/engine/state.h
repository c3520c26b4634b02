#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "journal/fiscal_tables.h"

namespace krv {

// Values of counters[docState].
enum class DocState : std::int64_t {
  idle = 0,
  invoiceOpen = 1,
  creditOrNonFiscalOpen = 2,
  storedOnly = 3,  // only a memory file can hold it; every document command refuses it
  paymentBegun = 4,
};

// The four tables' names, in the memory file's order, as the control
// channel and the messages about the file write them.
inline constexpr std::string_view kTableNames[] = {"docTotals", "invoiceTotals", "counters",
                                                   "creditTotals"};
inline constexpr int kCountersTable = 2;

// What the printer keeps from one day to the next: the four tables the
// memory file holds, nothing else.
struct FiscalMemory {
  Totals docTotals{};
  Totals invoiceTotals{};
  Counters counters{};
  Totals creditTotals{};

  // The four tables in the memory file's order.
  std::array<Table*, 4> tables() { return {&docTotals, &invoiceTotals, &counters, &creditTotals}; }
  std::array<const Table*, 4> tables() const {
    return {&docTotals, &invoiceTotals, &counters, &creditTotals};
  }

  // Any value the file holds, named or not.
  DocState docState() const { return static_cast<DocState>(counters[CounterSlot::docState]); }
  void setDocState(DocState s) { counters[CounterSlot::docState] = static_cast<std::int64_t>(s); }

  bool operator==(const FiscalMemory&) const = default;
};

}  // namespace krv
