#include "engine/simulator.h"

#include "engine/memory_file.h"
#include "link/trace.h"

namespace krv {

Simulator::Simulator(JournalSink& sink, Port& port, Clock& clock, const RegionalSettings& regional,
                     MemoryStore& store)
    : journal_(sink, clock, regional),
      line_(port),
      engine_(journal_, line_),
      link_(*this, line_),
      clock_(clock),
      store_(store) {
  // A fault is printed on the paper, where the tester looks for it.
  line_.announce = [this](const std::string& what) {
    journal_.printLine(what);
    if (onFault) onFault(what);
  };
}

void Simulator::resetForStart() {
  engine_.state.fiscalStatus = kStatusIdle;
  link_.reset();
  engine_.state.isInvoice = true;
  engine_.state.descWidth = 20;
}

void Simulator::loadFiscalMemory() {
  // Whole only once it has been read to the end; a store that cannot read
  // the file leaves it damaged too (a save must not destroy what it holds).
  memoryWhole_ = false;
  const std::optional<std::string> text = store_.read();
  if (text) parseFiscalMemory(*text, store_.name(), engine_.state);
  memoryWhole_ = true;
}

std::string Simulator::saveFiscalMemory() {
  std::string note;
  if (!memoryWhole_) {
    note = "kept the damaged file as " + store_.keepAside(".damaged-" + fileStamp(clock_.now()));
    memoryWhole_ = true;
  }
  store_.replace(serializeFiscalMemory(engine_.state));
  return note;
}

std::string Simulator::execCommand(std::string_view payload) {
  return engine_.execCommand(payload);
}

void Simulator::traceReceived(std::string_view rxBuffer) {
  if (engine_.state.debugOn) journal_.printLine("Debug Com: " + traceText(rxBuffer));
}

void Simulator::traceSent(std::string_view reply) {
  if (engine_.state.debugOn) journal_.printLine("Debug: Sal: " + traceText(reply));
}

}  // namespace krv
