// Non-fiscal documents ('H', 'I', 'J') and the cash drawer ('{').
#include "engine/engine.h"

namespace krv {

std::string Engine::openNonFiscal(const Fields&) {
  state.fiscalStatus = kStatusNonFiscalDoc;
  if (state.state() != kIdle) return std::string(kErr0);
  journal_.printHeader();
  state.counters[lastNonFiscalNo] = wrapAdd(state.counters[lastNonFiscalNo], 1);
  printDocumentHead("DNF#                          ", state.counters[lastNonFiscalNo]);
  journal_.printLine(kSeparatorLine);
  state.state() = kCreditOrNonFiscalOpen;
  return "1";
}

std::string Engine::nonFiscalText(const Fields& f) {
  if (state.state() != kCreditOrNonFiscalOpen) return std::string(kErr0);
  if (f[1].size() > 40) return "ERROR 1";
  journal_.printLine(f[1]);
  return "1";
}

std::string Engine::closeNonFiscal(const Fields&) {
  state.fiscalStatus = kStatusIdle;
  if (state.state() != kCreditOrNonFiscalOpen) return std::string(kErr0);
  journal_.printLine(kSeparatorLine);
  journal_.printLine(kPaperCutLine);
  state.state() = kIdle;
  return fmtDocNo(state.counters[lastNonFiscalNo]);
}

std::string Engine::openDrawer(const Fields&) {
  journal_.printLine("========= APERTURA GAVETA ==============");
  return "1";
}

}  // namespace krv
