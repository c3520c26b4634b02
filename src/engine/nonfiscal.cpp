// Non-fiscal documents ('H', 'I', 'J') and the cash drawer ('{').
#include "engine/engine.h"
#include "engine/memory_rules.h"
#include "link/protocol.h"

namespace krv {

// A refused open uses up no number, because the state is checked before the counter moves, yet the
// status word has already changed by then. The number rolls over through nextNumber.
Answer Engine::openNonFiscal(const Fields&) {
  fiscalStatus_ = kStatusNonFiscalDoc;
  if (memory.docState() != DocState::idle) return Answer::refused(0);
  journal_.printHeader();
  auto& number = memory.counters[CounterSlot::lastNonFiscalNo];
  number = nextNumber(number);
  journal_.printDocumentHead("DNF#", number);
  journal_.printLine(kSeparatorLine);
  memory.setDocState(DocState::creditOrNonFiscalOpen);
  return Answer::done();
}

Answer Engine::nonFiscalText(const Fields& f) {
  if (memory.docState() != DocState::creditOrNonFiscalOpen) return Answer::refused(0);
  // Text over the limit is refused, not cut; exactly at the limit it still prints. The 1 names the
  // field at fault, 0 the document's state.
  if (f[1].size() > *fieldLimit(CommandCode::nonFiscalText, 1)) return Answer::refused(1);
  journal_.printLine(f[1]);
  return Answer::done();
}

Answer Engine::closeNonFiscal(const Fields&) {
  fiscalStatus_ = kStatusIdle;
  if (memory.docState() != DocState::creditOrNonFiscalOpen) return Answer::refused(0);
  journal_.printLine(kSeparatorLine);
  journal_.printLine(kPaperCutLine);
  memory.setDocState(DocState::idle);
  // Closing takes no number of its own: the answer carries the counter as it stands.
  return Answer::data(fmtDocNo(memory.counters[CounterSlot::lastNonFiscalNo]));
}

Answer Engine::openDrawer(const Fields&) {
  journal_.printLine("========= APERTURA GAVETA ==============");
  return Answer::done();
}

}  // namespace krv
