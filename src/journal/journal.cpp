/*
 * Lays out the header, amount lines and tax blocks of the paper, padding labels so the figures
 * line up, and sends every line through printLine.
 */
#include "journal/journal.h"

namespace krv {
namespace {

// A label longer than the width is kept whole and pushes the figure to the right.
std::string padded(std::string_view label, std::size_t width) {
  std::string out(label);
  if (out.size() < width) out.resize(width, ' ');
  return out;
}

}  // namespace

void Journal::printHeader() {
  printLine("               SENIAT");
  printLine("         Impresora DEMO KRV");
  printLine("          RIF: J-40718253-6");
  printLine("   Av Central Torre Norte P10 Of 15");
  printLine("       Sector El Centro. Ciudad");
  printLine("     www.krv-demo.example");
}

void Journal::printAmount(std::string_view label, std::int64_t centimos) {
  printLine(padded(label, 23) + fmtAmount(centimos));
}

void Journal::printDocumentHead(std::string_view label, std::int64_t number) {
  printLine(padded(label, 30) + fmtDocNo(number));
  // 26 columns and the 14 characters of the date make 40, like the number line, with one-character
  // separators.
  printLine(padded("FECHA", 26) + now("dd/mm/yy hh:nn"));
}

void Journal::printDocumentTaxes(const Totals& doc) {
  for (const TaxClass& c : kTaxClasses) {
    if (doc[c.baseSlot] <= 0) continue;
    printAmount(c.baseLabel, doc[c.baseSlot]);
    if (c.taxSlot) printAmount(c.taxLabel, doc[*c.taxSlot]);
  }
}

std::int64_t Journal::printTotals(const Totals& table) {
  using enum TotalSlot;
  // Unlike a document's block, bases and taxes at zero are printed too, all bases before the first
  // tax.
  for (const TaxClass& c : kTaxClasses) printAmount(c.baseLabel, table[c.baseSlot]);
  for (const TaxClass& c : kTaxClasses) {
    if (c.taxSlot) printAmount(c.taxLabel, table[*c.taxSlot]);
  }
  if (table[igtf] > 0) {
    printAmount("Base IGTF", igtfBaseOf(table[igtf]));
    printAmount("IGTF 3%", table[igtf]);
  }
  printAmount("TOTAL IVA", wrapAdd(wrapAdd(table[taxG], table[taxR]), table[taxA]));

  // Bases, taxes and IGTF all count: 10000 + 1600 + 348 gives 11948, printed as 119.48.
  const std::int64_t total = amountSum(table);
  printAmount("TOTAL Bs", total);
  return total;
}

}  // namespace krv
