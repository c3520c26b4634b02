// Payment and closing ('E').
#include <algorithm>

#include "engine/engine.h"
#include "engine/memory_rules.h"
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
  // Nothing is paid back: a negative amount would charge a negative IGTF.
  if (paidField && *paidField < 0) return Answer::refused(2);
  const std::int64_t paid = paidField.value_or(0);

  // The document as it will be paid and the day as it will stand, worked
  // out before anything is printed: a payment that would carry a total
  // beyond 64 bits is refused, for its amount when the document's total
  // would leave the range, as a whole when the day's would (the day is
  // closed with a Z report first).
  Totals doc = memory.docTotals;
  const std::optional<std::int64_t> amounts = checkedAmountSum(doc);
  if (!amounts) return Answer::refused(2);
  // IGTF on the smaller of the paid amount and the total, never below
  // nothing: a document that gives money back charges none.
  const std::int64_t igtfBase =
      foreignCurrency ? std::max<std::int64_t>(0, hasPaid && paid < *amounts ? paid : *amounts) : 0;
  // The slot takes the same IGTF as the printed line and the answer, so
  // the receipt adds up and the day totals match the paper.
  const std::int64_t tax = igtfOf(igtfBase);
  const auto igtf = checkedAdd(doc[TotalSlot::igtf], tax);
  if (!igtf) return Answer::refused(2);
  doc[TotalSlot::igtf] = *igtf;
  const auto docTotal = checkedAdd(*amounts, *igtf);
  if (!docTotal || !sumsInRange(doc)) return Answer::refused(2);

  // Only an invoice adds to the invoice day totals; whatever else was open
  // adds to the credit-note totals.
  Totals& dayTotals =
      docStateBefore == DocState::invoiceOpen ? memory.invoiceTotals : memory.creditTotals;
  Totals day = dayTotals;
  for (int i = 0; i < kAmountSlots; ++i) {
    const auto sum = checkedAdd(day[i], doc[i]);
    if (!sum) return Answer::refused(0);
    day[i] = *sum;
  }
  if (!sumsInRange(day)) return Answer::refused(0);

  auto& paymentCount = memory.counters[CounterSlot::paymentCount];
  paymentCount = nextNumber(paymentCount);
  journal_.printLine(kSeparatorLine);
  journal_.printDocumentTaxes(memory.docTotals);
  if (foreignCurrency) {
    journal_.printAmount("Divisa", paid);
    journal_.printAmount("IGTF 3%", tax);
  }
  journal_.printAmount("TOTAL BS", *docTotal);

  igtfBase_ = igtfBase;
  memory.docTotals = doc;
  dayTotals = day;
  const bool begun = kind == (foreignCurrency ? 'B' : 'A');
  memory.setDocState(begun ? DocState::paymentBegun : DocState::idle);
  if (memory.docState() == DocState::paymentBegun) return Answer::data({});
  return closeDocument();
}

}  // namespace krv
