#include "engine/simulator.h"

#include "engine/memory_file.h"
#include "link/trace.h"

namespace krv {

Simulator::Simulator(JournalSink& sink, Port& port, Clock& clock, const RegionalSettings& regional,
                     std::filesystem::path folder)
    : journal_(sink, clock, regional),
      line_(port),
      engine_(journal_, line_),
      link_(*this, line_),
      memoryFile_(std::move(folder) / kMemoryFile) {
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
  krv::loadFiscalMemory(engine_.state, memoryFile_);
}

void Simulator::saveFiscalMemory() {
  krv::saveFiscalMemory(engine_.state, memoryFile_);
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
