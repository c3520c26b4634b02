#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "journal/money.h"

namespace krv {

// One table of the fiscal memory as the memory file and a status show it:
// 17 signed 64-bit slots.
using Table = std::array<std::int64_t, 17>;

// Slots of docTotals, invoiceTotals and creditTotals.
enum class TotalSlot {
  exempt = 0,
  baseG = 1,
  baseR = 2,
  baseA = 3,
  perceived = 4,
  taxG = 5,
  taxR = 6,
  taxA = 7,
  igtf = 8,
};

// Slots of counters.
enum class CounterSlot {
  lastInvoiceNo = 0,
  lastCreditNoteNo = 1,
  lastNonFiscalNo = 2,
  paymentCount = 3,
  lastInvoiceDate = 4,
  zReportNo = 5,
  lastNonFiscalRef = 6,
  docState = 7,
  // lastNonFiscalNo as the last Z report left it: the general status
  // record counts the non-fiscal documents since then from it. A slot that
  // was unused, so a file written before it keeps what it held.
  nonFiscalNoAtZ = 8,
};

// Document numbers have ten digits.
inline constexpr std::int64_t kLastDocNo = 9'999'999'999;

// The slots' names by number, as the control channel and `memory show`
// write them: the enums' names, in the enums' order.
inline constexpr std::string_view kTotalSlotNames[] = {
    "exempt", "baseG", "baseR", "baseA", "perceived", "taxG", "taxR", "taxA", "igtf"};
inline constexpr std::string_view kCounterSlotNames[] = {
    "lastInvoiceNo", "lastCreditNoteNo", "lastNonFiscalNo", "paymentCount",  "lastInvoiceDate",
    "zReportNo",     "lastNonFiscalRef", "docState",        "nonFiscalNoAtZ"};
static_assert(std::size(kTotalSlotNames) == static_cast<std::size_t>(TotalSlot::igtf) + 1);
static_assert(std::size(kCounterSlotNames) ==
              static_cast<std::size_t>(CounterSlot::nonFiscalNoAtZ) + 1);

// A table read by its own slot names, so a counter slot cannot index a
// totals table; by number it reads like any Table (loops, the file order).
template <class Slot>
struct SlotTable : Table {
  using Table::operator[];
  std::int64_t& operator[](Slot s) { return Table::operator[](static_cast<std::size_t>(s)); }
  std::int64_t operator[](Slot s) const { return Table::operator[](static_cast<std::size_t>(s)); }
  bool operator==(const SlotTable&) const = default;
};
using Totals = SlotTable<TotalSlot>;
using Counters = SlotTable<CounterSlot>;

inline constexpr int kAmountSlots = 9;  // slots 0..8 take part in sums

// The engine keeps every sum of a table within 64 bits; added here modulo
// 2^64, a table that broke that rule would still print, without undefined
// behaviour.
inline std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The sum of a table's amount slots, modulo 2^64.
inline std::int64_t amountSum(const Table& t) {
  std::int64_t sum = 0;
  for (int i = 0; i < kAmountSlots; ++i) sum = wrapAdd(sum, t[i]);
  return sum;
}

// Zeroes the amount slots; the slots after them are carried as they are.
inline void clearAmounts(Table& t) {
  for (int i = 0; i < kAmountSlots; ++i) t[i] = 0;
}

// The tax classes of an item, in the order the payment's tax block and the
// totals block print them.
struct TaxClass {
  std::int32_t code;                 // the item's tax code
  std::string_view mark;             // printed after the description
  TotalSlot baseSlot;                // where the line amount adds up
  std::optional<TotalSlot> taxSlot;  // where its tax adds up; none: untaxed
  Extended rate;                     // zero when untaxed
  std::string_view baseLabel;        // labels of the journal's amount lines
  std::string_view taxLabel;
};

inline constexpr std::array<TaxClass, 5> kTaxClasses{{
    {0, "(E)", TotalSlot::exempt, std::nullopt, {}, "EXENTO", ""},
    {1, "(P)", TotalSlot::perceived, std::nullopt, {}, "PERCIBIDO", ""},
    {1600, "(G)", TotalSlot::baseG, TotalSlot::taxG, kRate16, "BI G 16.00%", "IVA G 16.00%"},
    {800, "(R)", TotalSlot::baseR, TotalSlot::taxR, kRate8, "BI R  8.00%", "IVA R  8.00%"},
    {3100, "(A)", TotalSlot::baseA, TotalSlot::taxA, kRate31, "BI A 31.00%", "IVA A 31.00%"},
}};

// The class of a tax code, or nullptr when it names none.
inline const TaxClass* findTaxClass(std::int32_t code) {
  for (const auto& c : kTaxClasses) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace krv
