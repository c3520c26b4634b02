#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/port_setup.h"

namespace krv {

// The virtual null-modem pair on Linux: socat joins two pseudo-terminals
// and links them as "<dir>/COM97" (the printer's end) and "<dir>/COM96"
// (the host's end).
struct PortPairPaths {
  std::filesystem::path printerEnd;  // <dir>/COM97
  std::filesystem::path hostEnd;     // <dir>/COM96
};
PortPairPaths portPairPaths(const std::filesystem::path& dir);

// Where socat is looked for: the first "socat" on PATH, else /usr/bin/socat
// (the path named in messages when it is missing).
std::filesystem::path socatPath();
inline constexpr const char* kSocatPackage = "socat";

// True when both links exist and lead to live terminals.
bool portPairAlive(const std::filesystem::path& dir);

struct PortPairResult {
  bool ok = false;
  std::optional<PairNote> problem;  // why it failed
  int pid = -1;                     // socat's process, when this call started it
};

// Creates the pair unless it is already alive (then ok, pid -1). socat is
// started with an argument list, never through a shell. Detached: in its
// own session so it outlives the window, as a driver's pair would.
// Waits until both links exist (a few seconds at most).
PortPairResult createPortPair(const std::filesystem::path& dir, bool detached);

// Ends a pair this process started (SIGTERM, then waits for it).
void endPortPair(int pid);

// How the pair this process started as `pid` ended ("signal 9", "exit
// status 1"), or "" while socat runs. An ended pair is reaped and its links
// that lead nowhere are removed: it is no longer this process's, and
// endPortPair() leaves its number alone.
std::string portPairEnded(int pid);

}  // namespace krv
