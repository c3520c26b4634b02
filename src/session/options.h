#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults/faults.h"
#include "journal/clock.h"

namespace krv {

// What the program is asked to do: run a printer, or one of the tools
// beside it that end at once.
enum class Command {
  run,         // the printer (window or headless)
  health,      // krvsim health ADDRESS: does that control channel answer?
  memoryShow,  // krvsim memory show DIR: memoria.pf as JSON
  memorySet,   // krvsim memory set DIR NAME=VALUE...: change it by name
  explain,     // krvsim explain TRACE: every frame of a trace shown for people
  replay,      // krvsim replay TRACE: the host's side played again, replies compared
  tap,         // krvsim tap: between a host and a real printer, comparing
};

// When the printer writes memoria.pf (--save).
enum class SaveRule {
  document,  // as the printer's own: at once as a document opens, moves on or
             // closes, after each report and each control change; any other
             // change within a second
  exit,      // only when the program ends (--save-on-exit)
  manual,    // only when asked: Guardar, save, SIGUSR1, the control save
};

// How `krvsim replay` paces the host's frames.
enum class ReplayTiming {
  fast,      // each arrival as soon as the previous one is answered
  recorded,  // each arrival at its recorded time from the start
};

// The command line of krvsim, shared by the window and the headless front end
// (read by src/program).
struct Options {
  Command command = Command::run;
  bool headless = false;
  std::filesystem::path dir = ".";  // holds COM97, COM96 and memoria.pf
  // Not an option: the program was started in its own folder, and `dir`
  // is Documents\krvsim instead (Windows).
  bool dirMovedFromProgramFolder = false;
  std::string port;  // empty: dir/COM97
  int baud = 1200;
  bool createPair = false;
  SaveRule save = SaveRule::document;
  std::filesystem::path trace;             // empty: no traffic log
  std::vector<Fault> faults;               // --fault, in the order given
  bool pace = false;                       // hold replies for their time on a line at `baud`
  int latencyMs = 0;                       // added once a reply, with or without pace
  std::filesystem::path journal;           // empty: the journal goes nowhere else
  std::string control;                     // --control ADDRESS; empty: no control channel
  std::filesystem::path controlTokenFile;  // --control-token FILE
  // What a client on another machine must send: read from the file or
  // KRV_CONTROL_TOKEN by loadControlToken(); never printed or logged.
  std::string controlToken;
  std::string web;                 // --web ADDRESS: the page and the HTTP API; empty: none
  std::optional<LocalTime> clock;  // --clock: the printer's clock starts there
  bool clockFrozen = false;        // --clock-frozen: and stays there
  bool checkHost = false;          // --check-host: report what a printer may not forgive
  std::string listen;              // --listen HOST:PORT: the printer's end as a TCP endpoint
  std::string language;            // --lang: "es" or "en"; empty: the environment's
  bool help = false;
  bool version = false;

  std::string healthAddress;             // health ADDRESS
  std::vector<std::string> assignments;  // memory set DIR NAME=VALUE...

  // explain TRACE, replay TRACE: the trace's path, "-" for standard input.
  std::filesystem::path traceInput;
  ReplayTiming replayTiming = ReplayTiming::fast;
  bool replayDir = false;  // replay --dir: start from DIR/memoria.pf, not a fresh printer

  // tap: the host's and the printer's ports (--listen may stand for the
  // host's); `dir` is then only where memoria.pf is read, when given.
  std::string hostPort;
  std::string printerPort;
  bool tapDir = false;  // --dir was given to tap
};

// What tap writes when --trace and --journal are not given, in the current
// folder.
inline constexpr const char* kTapTrace = "tap-trace.txt";
inline constexpr const char* kTapJournal = "tap-journal.txt";

// Exit status for a command line that cannot be used.
inline constexpr int kUsageExit = 2;

}  // namespace krv
