#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "session/options.h"
#include "session/traffic_log.h"

namespace krv {

class SerialLine;
class Simulator;

// What the command line adds around the printer for testing a host, the
// same in both front ends: the traffic log, the journal file, injected
// faults and line pacing.
class HostTesting {
 public:
  // Creates the --trace and --journal files anew. Returns an empty string,
  // or the message saying which one could not be written.
  std::string open(const Options& options);

  // The --journal file, or null; see JournalCopy.
  std::ostream* journalFile() { return journalFile_.is_open() ? &journalFile_ : nullptr; }
  TrafficLog* trafficLog() { return trafficLog_.get(); }

  // Taps the line for the traffic log, gives the simulator the faults and
  // the pacing asked for, and logs each fault as it strikes. Before the
  // port opens, so nothing passes unseen.
  void attach(const Options& options, SerialLine& line, Simulator& sim);

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::ofstream traceFile_;
  std::ofstream journalFile_;
  std::unique_ptr<TrafficLog> trafficLog_;
};

}  // namespace krv
