#include "journal/journal.h"

namespace krv {
namespace {

// Two's-complement sum: totals may wrap like the printer's registers do, but
// signed overflow must not be undefined behaviour here.
std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Slots of a totals table.
enum Slot : std::size_t {
  kExempt = 0,
  kBaseG = 1,
  kBaseR = 2,
  kBaseA = 3,
  kPerceived = 4,
  kTaxG = 5,
  kTaxR = 6,
  kTaxA = 7,
  kIgtf = 8,
};

constexpr Extended kIgtfRate = 0.03L;

}  // namespace

void Journal::printHeader() {
  printLine("               SENIAT");
  printLine("         Impresora DEMO KRV");
  printLine("          RIF: J-40718253-6");
  printLine("   Av Central Torre Norte P10 Of 15");
  printLine("       Sector El Centro. Ciudad");
  printLine("     www.krv-demo.example");
}

std::int64_t Journal::printTotals(Table table) {
  // Labels are 23 columns so the 17-column amount ends in column 40.
  auto row = [this](std::string_view label, std::int64_t amount) {
    std::string line(label);
    line += fmtAmount(amount);
    printLine(line);
  };

  row("EXENTO                 ", table[kExempt]);
  row("PERCIBIDO              ", table[kPerceived]);
  row("BI G 16.00%            ", table[kBaseG]);
  row("BI R  8.00%            ", table[kBaseR]);
  row("BI A 31.00%            ", table[kBaseA]);
  row("IVA G 16.00%           ", table[kTaxG]);
  row("IVA R  8.00%           ", table[kTaxR]);
  row("IVA A 31.00%           ", table[kTaxA]);
  if (table[kIgtf] > 0) {
    row("Base IGTF              ", truncToInt64(static_cast<Extended>(table[kIgtf]) / kIgtfRate));
    row("IGTF 3%                ", table[kIgtf]);
  }
  row("TOTAL IVA              ", wrapAdd(wrapAdd(table[kTaxG], table[kTaxR]), table[kTaxA]));

  std::int64_t total = 0;
  for (std::size_t slot = kExempt; slot <= kIgtf; ++slot) total = wrapAdd(total, table[slot]);
  row("TOTAL Bs               ", total);
  return total;
}

}  // namespace krv
