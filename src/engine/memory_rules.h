#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/state.h"

namespace krv {

// What the fiscal memory may hold. Every total the printer prints or
// answers is a sum of slots; held to these rules, none of them leaves the
// signed 64-bit range, no IGTF is negative, and every number fits the ten
// digits the paper shows. The commands keep to them, and every way in (the
// memory file, the control channel, `krvsim memory set`) refuses what
// breaks them, so whatever a status shows, a load takes back.

// The number after `n`: document, report and payment numbers have ten
// digits (kLastDocNo), and numbering rolls over from 9999999999 to 1.
inline std::int64_t nextNumber(std::int64_t n) {
  return n >= 0 && n < kLastDocNo ? n + 1 : 1;
}

// The values one slot may hold, both ends included.
struct SlotRange {
  std::int64_t low;
  std::int64_t high;
  bool holds(std::int64_t v) const { return v >= low && v <= high; }
};
// `counters`: a slot of the counters table, else of a totals table.
SlotRange slotRange(bool counters, std::size_t slot);

// a + b, or nothing when the sum leaves the signed 64-bit range.
std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b);
// The sum of a table's amount slots, or nothing when it leaves the range.
std::optional<std::int64_t> checkedAmountSum(const Table& t);

// Every sum the printer makes of a totals table lies within 64 bits: the
// subtotal's bases and total, the payment's total, the report's TOTAL IVA
// and TOTAL Bs, and the base the report shows for its IGTF.
bool sumsInRange(const Table& t);

// The non-fiscal documents numbered since the last Z report, X reports
// among them: how far the number has gone since the Z report marked it.
// The general status answers it, and the window's "Memoria fiscal" shows it.
std::int64_t nonFiscalSinceZReport(const Counters& c);

}  // namespace krv
