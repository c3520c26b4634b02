// Fiscal documents: open ('@'), text line ('A'), item ('B'), subtotal ('C').

#include "engine/engine.h"
#include "engine/memory_rules.h"
#include "engine/number.h"
#include "journal/money.h"
#include "link/protocol.h"

namespace krv {
namespace {

// Longest item description; shorter ones are padded to it.
constexpr std::size_t kDescriptionWidth = *fieldLimit(CommandCode::item, 1);

// Too long for the field's limit, or not a number of that width.
bool tooLong(const Fields& f, CommandCode command, std::size_t field) {
  return f[field].size() > *fieldLimit(command, field);
}
bool isBadNumberField(const Fields& f, std::size_t field) {
  return isBadNumber(f[field], static_cast<std::uint8_t>(*fieldLimit(CommandCode::item, field)));
}

// A tax class's code as the subtotal answers it.
std::string taxCodeOf(TotalSlot base) {
  for (const TaxClass& c : kTaxClasses) {
    if (c.baseSlot == base) return plainDecimal(c.code);
  }
  return {};
}

}  // namespace

Answer Engine::openFiscalDocument(const Fields& f) {
  // The DC2 bytes and the status word go out whether or not the document
  // opens: hosts wait for the bytes before they read the reply.
  port_.write(std::string(3, DC2));
  fiscalStatus_ = kStatusFiscalDoc;
  if (memory.docState() != DocState::idle) return Answer::refused(0);

  for (std::size_t i = 1; i <= 6; ++i) {
    if (tooLong(f, CommandCode::openFiscal, i)) return Answer::refused(static_cast<int>(i));
  }
  const bool creditNote = f[7] == "D";

  journal_.printHeader();
  auto& c = memory.counters;
  if (creditNote) {
    memory.setDocState(DocState::creditOrNonFiscalOpen);
    c[CounterSlot::lastCreditNoteNo] = nextNumber(c[CounterSlot::lastCreditNoteNo]);
    journal_.printDocumentHead("NOTA DE CREDITO#", c[CounterSlot::lastCreditNoteNo]);
  } else {
    c[CounterSlot::lastInvoiceNo] = nextNumber(c[CounterSlot::lastInvoiceNo]);
    memory.setDocState(DocState::invoiceOpen);
    journal_.printDocumentHead("FACTURA#", c[CounterSlot::lastInvoiceNo]);
  }
  if (f[2].size() > 3) {
    journal_.printLine("RIF: " + std::string(f[2]));
    journal_.printLine("RAZON SOCIAL:");
    journal_.printLine(f[1]);
  }
  if (creditNote) {
    journal_.printLine("Factura: " + std::string(f[3]) + " Serial: " + std::string(f[4]));
    journal_.printLine("Fecha: " + std::string(f[5]) + " Hora: " + std::string(f[6]));
  }
  journal_.printLine(kSeparatorLine);
  clearAmounts(memory.docTotals);
  return Answer::done();
}

Answer Engine::fiscalText(const Fields& f) {
  if (memory.docState() == DocState::idle || memory.docState() == DocState::storedOnly) {
    return Answer::refused(0);
  }
  if (tooLong(f, CommandCode::fiscalText, 1)) return Answer::refused(1);
  journal_.printLine(f[1]);
  return Answer::done();
}

Answer Engine::item(const Fields& f) {
  if (memory.docState() != DocState::invoiceOpen &&
      memory.docState() != DocState::creditOrNonFiscalOpen) {
    return Answer::refused(0);
  }
  if (tooLong(f, CommandCode::item, 1)) return Answer::refused(1);
  for (const std::size_t number : {2, 3, 4}) {
    if (isBadNumberField(f, number)) return Answer::refused(static_cast<int>(number));
  }
  // "m" in field 5 books a correction: the line is taken off, exactly as
  // with the quantity negated. Anything else adds.
  const bool correction = f[5] == "m";

  std::string line(f[1]);
  line.resize(kDescriptionWidth, ' ');

  // Widened first: the negation of INT32_MIN must not overflow.
  const std::int64_t quantity =
      correction ? -static_cast<std::int64_t>(*parseInteger(f[2])) : *parseInteger(f[2]);
  const std::int64_t price = *parseInteger(f[3]);
  const TaxClass* taxClass = findTaxClass(*parseInteger(f[4]));
  if (taxClass == nullptr) return Answer::refused(4);
  line += taxClass->mark;

  // An item that would carry a total of the document beyond 64 bits is
  // refused for its price, before anything changes: the totals never wrap.
  const ItemAmounts amounts = itemAmounts(price, quantity, taxClass->rate);
  Totals totals = memory.docTotals;
  const auto base = checkedAdd(totals[taxClass->baseSlot], amounts.base);
  if (!base) return Answer::refused(3);
  totals[taxClass->baseSlot] = *base;
  if (taxClass->taxSlot) {
    const auto tax = checkedAdd(totals[*taxClass->taxSlot], amounts.tax);
    if (!tax) return Answer::refused(3);
    totals[*taxClass->taxSlot] = *tax;
  }
  if (!sumsInRange(totals)) return Answer::refused(3);
  memory.docTotals = totals;

  if (quantity == 1000) {
    journal_.printLine(line + journal_.fmtAmount(price));
  } else {
    journal_.printLine(line);
    journal_.printLine(journal_.fmtQuantityLine(quantity, price, amounts.line));
  }
  return Answer::done();
}

Answer Engine::subtotal(const Fields&) {
  using enum TotalSlot;
  const Totals& t = memory.docTotals;
  const std::int64_t bases = wrapAdd(wrapAdd(t[exempt], t[baseG]), wrapAdd(t[baseR], t[baseA]));

  return Answer::data(joinFields(
      {"0", "0", plainDecimal(t[exempt]), plainDecimal(t[baseG]), taxCodeOf(baseG),
       plainDecimal(t[taxG]), plainDecimal(t[baseR]), taxCodeOf(baseR), plainDecimal(t[taxR]),
       plainDecimal(t[baseA]), taxCodeOf(baseA), plainDecimal(t[taxA]), plainDecimal(t[perceived]),
       plainDecimal(bases), plainDecimal(amountSum(t))}));
}

}  // namespace krv
