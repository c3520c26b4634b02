#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "journal/format.h"

namespace krv {

// One table of the fiscal memory: 17 signed 64-bit slots.
using Table = std::array<std::int64_t, 17>;

// Slots of docTotals, invoiceTotals and creditTotals.
enum TotalSlot : int {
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
inline constexpr int kAmountSlots = 9;  // slots 0..8 take part in sums

// Fiscal counters and totals wrap like the printer's 64-bit registers
// instead of overflowing into undefined behaviour.
inline std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The tax classes of an item, in the order the payment's tax block and the
// totals block print them. Each rate is the nearest extended value of its
// decimal constant; products with it are truncated toward zero.
struct TaxClass {
  std::int32_t code;           // the item's tax code
  std::string_view mark;       // printed after the description
  int baseSlot;                // where the line amount adds up
  int taxSlot;                 // where its tax adds up; -1: untaxed
  Extended rate;               // 0 when untaxed
  std::string_view baseLabel;  // labels of the journal's amount lines
  std::string_view taxLabel;
};

inline constexpr std::array<TaxClass, 5> kTaxClasses{{
    {0, "(E)", exempt, -1, 0.0L, "EXENTO", ""},
    {1, "(P)", perceived, -1, 0.0L, "PERCIBIDO", ""},
    {1600, "(G)", baseG, taxG, 0.16L, "BI G 16.00%", "IVA G 16.00%"},
    {800, "(R)", baseR, taxR, 0.08L, "BI R  8.00%", "IVA R  8.00%"},
    {3100, "(A)", baseA, taxA, 0.31L, "BI A 31.00%", "IVA A 31.00%"},
}};

// The class of a tax code, or nullptr when it names none.
inline const TaxClass* findTaxClass(std::int32_t code) {
  for (const auto& c : kTaxClasses) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

}  // namespace krv
