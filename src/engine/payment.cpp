// Payment and closing ('E').
#include <array>

#include "engine/engine.h"
#include "engine/number.h"
#include "journal/money.h"
#include "link/protocol.h"

namespace krv {

Answer Engine::closeDocument() {
  journal_.printLine(kPaperCutLine);
  memory.setDocState(DocState::idle);
  const Counters& c = memory.counters;
  return Answer::data(joinFields(
      {plainDecimal(c[CounterSlot::paymentCount]), fmtDocNo(c[CounterSlot::lastInvoiceNo]),
       fmtDocNo(c[CounterSlot::lastCreditNoteNo]), plainDecimal(igtfOf(igtfBase_))}));
}

Answer Engine::payment(const Fields& f) {
  fiscalStatus_ = kStatusIdle;
  const DocState docStateBefore = memory.docState();
  if (docStateBefore == DocState::paymentBegun) return closeDocument();
  if (docStateBefore == DocState::idle || docStateBefore == DocState::storedOnly) {
    return Answer::refused(0);
  }

  // Every field is read and checked before anything is printed or counted,
  // so a refused or failed payment can simply be sent again.
  const std::string_view type = f[1];
  if (type.empty()) return Answer::refused(1);
  const char kind = type.front();
  // Payment kinds as hosts send them: 'A' and 'B' begin a payment that a
  // later 'E' closes, 'B' and 'U' are in foreign currency (IGTF), anything
  // else pays and closes at once.
  const bool foreignCurrency = kind == 'B' || kind == 'U';
  // A paid amount that is there must be a number; a foreign-currency
  // payment must carry one. An empty field is no amount: hosts that end
  // every frame with an FS send "E|T|" for "E|T".
  const bool hasPaid = !f[2].empty();
  const std::optional<std::int32_t> paidField = parseInteger(f[2]);
  if ((hasPaid || foreignCurrency) && !paidField) return Answer::refused(2);
  const std::int64_t paid = paidField.value_or(0);

  auto& paymentCount = memory.counters[CounterSlot::paymentCount];
  paymentCount = wrapAdd(paymentCount, 1);
  journal_.printLine(kSeparatorLine);

  Totals& doc = memory.docTotals;
  journal_.printDocumentTaxes(doc);

  std::int64_t docTotal = amountSum(doc);
  igtfBase_ = hasPaid && paid < docTotal ? paid : docTotal;

  if (foreignCurrency) {
    memory.setDocState(kind == 'B' ? DocState::paymentBegun : DocState::idle);
    // The slot takes the same IGTF as the printed line and the answer, so
    // the receipt adds up and the day totals match the paper.
    const std::int64_t tax = igtfOf(igtfBase_);
    journal_.printAmount("Divisa", paid);
    journal_.printAmount("IGTF 3%", tax);
    doc[TotalSlot::igtf] = wrapAdd(doc[TotalSlot::igtf], tax);
  } else {
    memory.setDocState(kind == 'A' ? DocState::paymentBegun : DocState::idle);
    igtfBase_ = 0;
  }

  docTotal = wrapAdd(docTotal, doc[TotalSlot::igtf]);
  journal_.printAmount("TOTAL BS", docTotal);

  // Only an invoice adds to the invoice day totals; whatever else was open
  // adds to the credit-note totals.
  Totals& day =
      docStateBefore == DocState::invoiceOpen ? memory.invoiceTotals : memory.creditTotals;
  for (int i = 0; i < kAmountSlots; ++i) day[i] = wrapAdd(day[i], doc[i]);
  if (memory.docState() == DocState::paymentBegun) return Answer::data({});
  return closeDocument();
}

}  // namespace krv
