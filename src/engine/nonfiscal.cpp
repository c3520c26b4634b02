// Non-fiscal documents ('H', 'I', 'J') and the cash drawer ('{').
#include "engine/engine.h"

namespace krv {

Answer Engine::openNonFiscal(const Fields&) {
  fiscalStatus_ = kStatusNonFiscalDoc;
  if (state.state() != kIdle) return Answer::refused(0);
  journal_.printHeader();
  state.counters[lastNonFiscalNo] = wrapAdd(state.counters[lastNonFiscalNo], 1);
  journal_.printDocumentHead("DNF#", state.counters[lastNonFiscalNo]);
  journal_.printLine(kSeparatorLine);
  state.state() = kCreditOrNonFiscalOpen;
  return Answer::done();
}

Answer Engine::nonFiscalText(const Fields& f) {
  if (state.state() != kCreditOrNonFiscalOpen) return Answer::refused(0);
  if (f[1].size() > 40) return Answer::refused(1);
  journal_.printLine(f[1]);
  return Answer::done();
}

Answer Engine::closeNonFiscal(const Fields&) {
  fiscalStatus_ = kStatusIdle;
  if (state.state() != kCreditOrNonFiscalOpen) return Answer::refused(0);
  journal_.printLine(kSeparatorLine);
  journal_.printLine(kPaperCutLine);
  state.state() = kIdle;
  return Answer::data(fmtDocNo(state.counters[lastNonFiscalNo]));
}

Answer Engine::openDrawer(const Fields&) {
  journal_.printLine("========= APERTURA GAVETA ==============");
  return Answer::done();
}

}  // namespace krv
