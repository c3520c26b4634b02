#pragma once

#include <string>
#include <vector>

#include "engine/state.h"
#include "faults/faults.h"
#include "session/options.h"

namespace krv {

enum class PortState {
  closed,   // not opened yet, or closed at the end
  open,     // frames are answered
  waiting,  // missing or gone; tried again until it opens
};

// What a view shows, copied out under a lock: safe from any thread.
struct SessionSnapshot {
  std::string device;  // the port the printer opens
  PortState port = PortState::closed;
  std::string hostPort;       // the host's end of a pair this session made, else empty
  bool listening = false;     // --listen: `device` is the TCP endpoint a host connects to
  bool memoryDirty = false;   // the tables differ from the file as loaded or last saved
  bool memoryStored = false;  // the memory file exists: loaded at start, or saved since
  SaveRule saveRule = SaveRule::document;
  bool memoryDamaged = false;  // it did not load whole; the first save keeps it aside
  std::string readOnly;        // why nothing can be saved, in the front end's words, or empty
  std::string saveFailed;      // why the last save failed, until one succeeds (English)
  bool debug = false;
  std::vector<Fault> armedFaults;  // those not yet spent, with what is left of each
  FiscalMemory memory;             // the four tables, as the printer holds them now
};

}  // namespace krv
