/*
 * Opens the optional trace and journal files, then connects the trace to the line and the
 * simulator. Call open before attach: attach sets its taps only if open created the log.
 */
#include "cli/host_testing.h"

#include "engine/simulator.h"
#include "platform/serial_line.h"

namespace krv {

std::string HostTesting::open(const Options& options) {
  if (!options.trace.empty()) {
    traceFile_.open(options.trace, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!traceFile_) return "cannot write the trace file " + options.trace.string();
    trafficLog_ = std::make_unique<TrafficLog>(traceFile_, [started = started_] {
      using namespace std::chrono;
      // A steady clock keeps the times in order when the system time is changed; they count from
      // this object's construction, not from open.
      return static_cast<long long>(
          duration_cast<milliseconds>(steady_clock::now() - started).count());
    });
  }
  if (!options.journal.empty()) {
    journalFile_.open(options.journal, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!journalFile_) return "cannot write the journal file " + options.journal.string();
  }
  return {};
}

void HostTesting::attach(const Options& options, SerialLine& line, Simulator& sim) {
  // The callbacks keep a bare pointer, so this object must outlive their use.
  if (TrafficLog* log = trafficLog_.get()) {
    line.setTaps([log](std::string_view bytes) { log->received(bytes); },
                 [log](std::string_view bytes) { log->sent(bytes); });
    sim.onFault = [log](const std::string& what) { log->fault(what); };
  }
  for (const Fault& f : options.faults) sim.line().addFault(f);
  sim.line().setPacing(options.pace ? options.baud : 0, options.latencyMs);
}

}  // namespace krv
