#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/state.h"

namespace krv {

// The fiscal memory as JSON and by name, one shape for everyone who shows
// or sets it: the control channel's status, load and set, and `krvsim
// memory show|set` on a memory file.
//
// Each table is an object of its named slots plus "slots", all 17 in
// order; "docState" stands beside the tables too:
//   {"docState": 0, "docTotals": {"exempt": 0, ..., "slots": [...]},
//    "invoiceTotals": {...}, "counters": {"lastInvoiceNo": 41, ...}, "creditTotals": {...}}

// A value that cannot be set, with the message to show.
struct MemoryValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One table's object.
nlohmann::json tableJson(const Table& table, bool counters);
// The four tables and docState.
nlohmann::json memoryJson(const FiscalMemory& m);

// Reads what memoryJson() writes (or a whole status answer, whose other
// fields are passed over). A table left out is all zero; within a table a
// named slot wins over "slots" only when both agree. Raises
// MemoryValueError naming the field for a wrong shape, a value out of
// range, or a table whose totals leave 64 bits.
FiscalMemory memoryFromJson(const nlohmann::json& j);

// A slot by name: "TABLE.NAME" or "TABLE.N" (N from 0 to 16), or a counter
// by its name alone ("lastInvoiceNo", "docState").
struct SlotName {
  int table;  // 0 docTotals, 1 invoiceTotals, 2 counters, 3 creditTotals
  int slot;
};
std::optional<SlotName> findSlot(std::string_view name, std::string& error);
// The slot that says which document is open, by any of its names.
bool isDocState(SlotName where);

// Sets one slot, or raises MemoryValueError when the value is out of its
// range (engine/memory_rules.h): docState 0 to 4 (the states a printer can
// be in), document numbers and counts 0 to 9999999999 (what the journal's
// ten digits show), an IGTF 0 or more, everything else any signed 64-bit
// value; or when it would carry its table's totals beyond 64 bits.
void setSlot(FiscalMemory& m, SlotName where, std::int64_t value, std::string_view name);

// "NAME=VALUE" applied to `m`; raises MemoryValueError.
void assignSlot(FiscalMemory& m, std::string_view assignment);

}  // namespace krv
