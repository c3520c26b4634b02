#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/answer.h"
#include "link/port.h"

namespace krv {

// A misbehaviour of the printer that a host developer asks for, to test how
// the host copes. Written on the command line as KIND[:ARG...], see
// parseFault().
struct Fault {
  enum class Kind { drop, dropEvery, badChecksum, delay, split, forceError0, busy };
  Kind kind = Kind::drop;
  int remaining = 1;   // frames still affected; -1: for ever
  int every = 0;       // dropEvery: every Nth frame
  int ms = 0;          // delay, split: milliseconds
  int command = -1;    // forceError0: the command byte (0..255)
  std::string status;  // busy: the status word sent
  int seen = 0;        // dropEvery: frames counted so far
};

// Parses one fault. Forms (N: a count of frames, '*' for ever):
//   drop:N  drop-every:N  checksum[:N]  delay:MS[:N]  split:MS[:N]
//   error0:C[:N]  (C a character, or #code; default for ever)
//   busy:WORD[:N] (WORD four characters)
// Returns the fault, or nullopt with `error` saying what is wrong.
std::optional<Fault> parseFault(std::string_view text, std::string& error);

// What the link does with one frame when faults are active.
struct FrameVerdict {
  bool run = true;                 // execute the command
  Answer answer = Answer::done();  // answered instead, when !run
  std::string statusOverride;      // sent instead of the fiscal status word, when set
};

// What became of a reply: sent, withheld by an injected fault, or refused
// by the port (output buffer full, port gone).
enum class ReplyFate { sent, dropped, notQueued };

// Turns the printer's replies into what the host sees: injected faults
// first, then line pacing. Sits between the link (and the engine's raw
// DC2 writes) and the real port.
class ShapedPort : public Port {
 public:
  explicit ShapedPort(Port& out) : out_(out) {}

  void addFault(Fault f) { faults_.push_back(std::move(f)); }
  // Forgets every fault, spent or not; pacing stays as it was.
  void clearFaults() { faults_.clear(); }
  // Faults that have not yet struck as often as they were asked to.
  std::size_t activeFaults() const;
  // Every fault added, spent ones included (remaining == 0).
  const std::vector<Fault>& faults() const { return faults_; }
  // Holds writes for as long as the bytes would take on a line at `baud`
  // (10 bits a byte), the request included, plus `latencyMs` per reply.
  // A baud of 0 charges no line time: the latency alone, if any.
  void setPacing(int baud, int latencyMs) {
    paceBaud_ = baud;
    latencyMs_ = latencyMs;
  }

  // Announces each fault as it strikes (journal and trace log).
  std::function<void(const std::string& what)> announce;

  // A complete frame of `requestBytes` bytes is about to run.
  FrameVerdict beginFrame(std::string_view payload, std::size_t requestBytes);
  // The reply to the frame begun last.
  ReplyFate writeReply(std::string reply);

  // Raw writes (the DC2 bytes), paced like replies.
  bool write(std::string_view bytes) override;
  bool writeAfter(int delayMs, std::string_view bytes) override;

 private:
  int lineMs(std::size_t bytes) const;
  bool paced(int extraMs, std::string_view bytes);
  void say(const std::string& what) {
    if (announce) announce(what);
  }

  Port& out_;
  std::vector<Fault> faults_;
  int paceBaud_ = 0;
  int latencyMs_ = 0;
  std::size_t pendingRequestBytes_ = 0;  // charged to the first write of a frame
  bool firstWrite_ = false;              // the adapter latency is charged once a frame
  bool dropThisReply_ = false;
};

}  // namespace krv
