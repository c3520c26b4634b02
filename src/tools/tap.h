#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "journal/clock.h"

namespace krv {

// What `krvsim tap` is started with.
struct TapOptions {
  std::string printerPort;  // the real printer's port
  std::string hostPort;     // the port the host's pair ends in; empty with `listen`
  std::string listen;       // HOST:PORT: the host on TCP instead
  // Where memoria.pf is read (never written); none: a fresh memory.
  std::optional<std::filesystem::path> dir;
  std::filesystem::path trace = "tap-trace.txt";      // in the current folder
  std::filesystem::path journal = "tap-journal.txt";  // the simulator's
  std::string control;                                // a control channel's address; empty: none
  std::string web;                                    // the page's address; empty: none
  std::string controlToken;        // what clients on other machines send; never printed
  int baud = 1200;                 // both lines'
  std::optional<LocalTime> clock;  // the simulator's clock, set to the printer's
  bool clockFrozen = false;
};

// krvsim tap: sits on the line between a host and a real printer. Every
// byte passes both ways at once and unchanged, and goes into the trace
// with its time; a simulator on a copy of the fiscal memory answers each
// request too, sending nothing, and each real reply is held against its
// answer (see TapComparison). Differences in shape are said on `err` as
// they come (and as control events); the summary goes to `out` at the end:
// an ending signal, or a port lost. Returns the exit status: 0, or 1 when
// a port or a file could not be opened.
int runTap(const TapOptions& options, std::ostream& out, std::ostream& err);

}  // namespace krv
