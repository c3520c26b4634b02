#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/clock.h"
#include "link/faults.h"

namespace krv {

// The command line of krvsim, shared by the window and the headless front end.
struct Options {
  bool headless = false;
  std::filesystem::path dir = ".";  // holds COM97, COM96 and memoria.pf
  std::string port;                 // empty: dir/COM97
  int baud = 1200;
  bool createPair = false;
  bool saveOnExit = false;
  std::filesystem::path trace;     // empty: no traffic log
  std::vector<Fault> faults;       // --fault, in the order given
  bool pace = false;               // hold replies for their time on a line at `baud`
  int latencyMs = 0;               // added once a reply, with or without pace
  std::filesystem::path journal;   // empty: the journal goes nowhere else
  std::string control;             // --control ADDRESS; empty: no control channel
  std::optional<LocalTime> clock;  // --clock: the printer's clock starts there
  bool clockFrozen = false;        // --clock-frozen: and stays there
  bool checkHost = false;
  std::string listen;  // --listen HOST:PORT: the printer's end as a TCP endpoint          //
                       // --check-host: report what a printer may not forgive
  bool help = false;
  bool version = false;
};

// Exit status for a command line that cannot be used.
inline constexpr int kUsageExit = 2;

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the line was understood
};

// args excludes the program name. Accepts "--opt VALUE" and "--opt=VALUE".
// Every option works in both front ends.
ParsedOptions parseOptions(const std::vector<std::string>& args);

std::string usageText();
std::string versionText();

}  // namespace krv
