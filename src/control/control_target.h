#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/state.h"
#include "journal/settable_clock.h"
#include "link/protocol.h"

namespace krv {

// What the control channel reports about the printer, read in one go on
// the session's thread. The window's "Memoria fiscal" view shows the same.
struct StatusSnapshot {
  FiscalMemory memory;  // the four tables, as the printer holds them
  std::string fiscalStatus{kStatusIdle};
  std::vector<std::string> faults;  // armed, each in the --fault grammar
  std::string port;                 // the printer's end of the line
  bool portOpen = false;
  std::string hostPort;        // the host's end (the pair, or the TCP endpoint); empty: none
  bool hostConnected = false;  // meaningful for a TCP endpoint
  std::string memoryFile;      // where save writes
  bool memoryChanged = false;  // the tables differ from what was loaded or last saved
  std::string memorySave = "document";  // --save's rule: document, exit or manual
  std::string memoryReadOnly;           // why nothing can be saved; empty: it can
  bool debug = false;                   // frame traces on the journal
};

// The printer seen from the control channel. Implemented over the printer
// session; tests use a fake. Every call runs on the session's thread.
class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  virtual StatusSnapshot status() = 0;
  // Arms a fault written as for --fault; returns why it was refused, or "".
  virtual std::string addFault(std::string_view text) = 0;
  virtual void clearFaults() = 0;
  // The printer's clock, which the channel sets, shifts, freezes and runs.
  virtual SettableClock& clock() = 0;
  virtual void setDebug(bool on) = 0;
  // Writes the memory file; returns why it failed, or "" and the path in `path`.
  virtual std::string save(std::string& path) = 0;
  // A fresh printer, as with no memory file: every table zero.
  virtual void reset() = 0;
  // A printer started with `memory`, as with a memory file that holds it.
  virtual void load(const FiscalMemory& memory) = 0;
  // Ends the program, as the console's quit does.
  virtual void quit() = 0;
};

}  // namespace krv
