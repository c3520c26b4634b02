#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "link/trace_format.h"
#include "session/options.h"

namespace krv {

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
int runReplay(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace krv
