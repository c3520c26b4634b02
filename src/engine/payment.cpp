// Payment and closing ('E').
#include <array>

#include "engine/engine.h"
#include "engine/money.h"
#include "engine/number.h"
#include "link/framer.h"

namespace krv {

Answer Engine::closingAnswer() const {
  return Answer::data(joinFields(
      {plainDecimal(state.counters[paymentCount]), fmtDocNo(state.counters[lastInvoiceNo]),
       fmtDocNo(state.counters[lastCreditNoteNo]), plainDecimal(igtfOf(state.igtfBase))}));
}

Answer Engine::payment(const Fields& f) {
  fiscalStatus_ = kStatusIdle;
  const std::int64_t docStateBefore = state.state();
  if (docStateBefore == kPaymentBegun) {
    journal_.printLine(kPaperCutLine);
    state.state() = kIdle;
    return closingAnswer();
  }
  if (docStateBefore == kIdle || docStateBefore == kStoredOnly) return Answer::refused(0);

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
  // payment must carry one.
  const bool hasPaid = f.size() > 2;
  const std::optional<std::int32_t> paidField = parseInteger(f[2]);
  if ((hasPaid || foreignCurrency) && !paidField) return Answer::refused(2);
  const std::int64_t paid = paidField.value_or(0);

  state.isInvoice = docStateBefore == kInvoiceOpen;
  state.counters[paymentCount] = wrapAdd(state.counters[paymentCount], 1);
  journal_.printLine(kSeparatorLine);

  auto& doc = state.docTotals;
  // A class shows only with a positive base; its tax line goes with it.
  for (const TaxClass& c : kTaxClasses) {
    if (doc[c.baseSlot] <= 0) continue;
    journal_.printAmount(c.baseLabel, doc[c.baseSlot]);
    if (c.taxSlot >= 0) journal_.printAmount(c.taxLabel, doc[c.taxSlot]);
  }

  state.docTotal = 0;
  for (int i = 0; i < kAmountSlots; ++i) state.docTotal = wrapAdd(state.docTotal, doc[i]);
  state.igtfBase = state.docTotal;
  if (hasPaid && paid < state.docTotal) state.igtfBase = paid;

  if (foreignCurrency) {
    state.state() = kind == 'B' ? kPaymentBegun : kIdle;
    // The slot takes the same IGTF as the printed line and the answer, so
    // the receipt adds up and the day totals match the paper.
    const std::int64_t tax = igtfOf(state.igtfBase);
    journal_.printAmount("Divisa", paid);
    journal_.printAmount("IGTF 3%", tax);
    doc[igtf] = wrapAdd(doc[igtf], tax);
  } else {
    state.state() = kind == 'A' ? kPaymentBegun : kIdle;
    state.igtfBase = 0;
  }

  state.docTotal = wrapAdd(state.docTotal, doc[igtf]);
  journal_.printAmount("TOTAL BS", state.docTotal);

  Table& day = state.isInvoice ? state.invoiceTotals : state.creditTotals;
  for (int i = 0; i < kAmountSlots; ++i) day[i] = wrapAdd(day[i], doc[i]);
  if (state.state() == kPaymentBegun) return Answer::data({});

  journal_.printLine(kPaperCutLine);
  state.state() = kIdle;
  return closingAnswer();
}

}  // namespace krv
