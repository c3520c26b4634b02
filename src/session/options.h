#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "faults/faults.h"
#include "journal/clock.h"

namespace krv {

// When the printer writes memoria.pf (--save).
enum class SaveRule {
  document,  // as the printer's own: at once as a document opens, moves on or
             // closes, after each report and each control change; any other
             // change within a second
  exit,      // only when the program ends (--save-on-exit)
  manual,    // only when asked: Guardar, save, SIGUSR1, the control save
};

// What a printer session is started with: the printer's part of the
// command line, the same for the window and the headless front end.
struct SessionOptions {
  std::filesystem::path dir = ".";  // holds COM97, COM96 and memoria.pf
  // Not an option: the program was started in its own folder, and `dir`
  // is Documents\krvsim instead (Windows).
  bool dirMovedFromProgramFolder = false;
  std::string port;  // empty: dir/COM97
  int baud = 1200;
  bool createPair = false;
  SaveRule save = SaveRule::document;
  std::filesystem::path trace;    // empty: no traffic log
  std::vector<Fault> faults;      // --fault, in the order given
  bool pace = false;              // hold replies for their time on a line at `baud`
  int latencyMs = 0;              // added once a reply, with or without pace
  std::filesystem::path journal;  // empty: the journal goes nowhere else
  std::string control;            // --control ADDRESS; empty: no control channel
  // What a client on another machine must send (from --control-token FILE
  // or KRV_CONTROL_TOKEN); never printed or logged.
  std::string controlToken;
  std::string web;                 // --web ADDRESS: the page and the HTTP API; empty: none
  std::optional<LocalTime> clock;  // --clock: the printer's clock starts there
  bool clockFrozen = false;        // --clock-frozen: and stays there
  bool checkHost = false;          // --check-host: report what a printer may not forgive
  std::string listen;              // --listen HOST:PORT: the printer's end as a TCP endpoint
};

// Exit status for a command line that cannot be used.
inline constexpr int kUsageExit = 2;

}  // namespace krv
