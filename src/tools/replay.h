#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "faults/faults.h"
#include "link/trace_format.h"

namespace krv {

// How a replay paces the host's frames.
enum class ReplayTiming {
  fast,      // each arrival as soon as the previous one is answered
  recorded,  // each arrival at its recorded time from the start
};

// What `krvsim replay` is started with: a trace, and either a simulator of
// its own (from `dir`'s memory, with `faults`) or a running one at `port`
// or `listen`.
struct ReplayOptions {
  std::filesystem::path trace;
  ReplayTiming timing = ReplayTiming::fast;
  std::optional<std::filesystem::path> dir;  // start from its memoria.pf, not a fresh one
  std::vector<Fault> faults;
  std::string port;  // a running printer's host port
  int baud = 1200;
  std::string listen;  // a running printer's --listen endpoint
};

// What a replay plays the host's side against: a simulator in this process,
// or a running one over its serial line or TCP endpoint.
class ReplayTarget {
 public:
  virtual ~ReplayTarget() = default;
  // One arrival of the host's bytes.
  virtual void send(std::string_view bytes) = 0;
  // Everything the printer has written since the start, once `enough` says
  // it is enough or the target's time-out has passed.
  virtual const std::string& await(const std::function<bool(const std::string&)>& enough) = 0;
};

struct ReplayOutcome {
  std::size_t frames = 0;       // request frames played
  std::size_t differences = 0;  // replies that differ from the recorded ones
};

// Plays the host's side of `trace` against `target`, arrival by arrival,
// and writes to `out` each reply that differs from the recorded one (clock
// readings in answers masked: they differ from run to run) and a summary.
// `name` is how messages call the trace.
ReplayOutcome replayTrace(const Trace& trace, const std::string& name, ReplayTarget& target,
                          ReplayTiming timing, std::ostream& out);

// `krvsim replay TRACE`: exit status 0 when every reply is as recorded, 1
// when one differs, 2 when the trace, the folder or the target cannot be
// used (said on `err`).
int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace krv
