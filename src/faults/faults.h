#pragma once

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

// A fault as written on the command line, with the frames it still has:
// "drop:2", "delay:800:*", "error0:#128:1". parseFault() reads it back.
std::string faultText(const Fault& fault);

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

// Turns the printer's replies into what the host sees: injected faults,
// then the adapter's latency. Sits between the link (and the engine's raw
// DC2 writes) and the real port.
class ShapedPort : public Port {
 public:
  explicit ShapedPort(Port& out) : out_(out) {}

  void addFault(Fault f) { faults_.push_back(std::move(f)); }
  // Forgets every fault, spent or not; the latency stays as it was.
  void clearFaults() { faults_.clear(); }
  // Faults that have not yet struck as often as they were asked to.
  std::size_t activeFaults() const;
  // Every fault added, spent ones included (remaining == 0).
  const std::vector<Fault>& faults() const { return faults_; }
  // Holds the first write of each frame (the DC2 bytes or the reply) back
  // by `ms`, as a serial adapter's latency does. The wire's own time per
  // byte is the line's (--pace), not this.
  void setLatency(int ms) { latencyMs_ = ms; }

  // Announces each fault as it strikes (journal and trace log).
  std::function<void(const std::string& what)> announce;

  // A complete frame is about to run.
  FrameVerdict beginFrame(std::string_view payload);
  // The reply to the frame begun last.
  ReplyFate writeReply(std::string reply);

  // Raw writes (the DC2 bytes), held like replies.
  bool write(std::string_view bytes) override;
  bool writeAfter(int delayMs, std::string_view bytes) override;

 private:
  bool held(int extraMs, std::string_view bytes);
  void say(const std::string& what) {
    if (announce) announce(what);
  }

  Port& out_;
  std::vector<Fault> faults_;
  int latencyMs_ = 0;
  bool firstWrite_ = false;  // the adapter latency is charged once a frame
  bool dropThisReply_ = false;
};

}  // namespace krv
