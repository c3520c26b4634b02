#include "engine/simulator.h"

#include <exception>

#include "engine/memory_file.h"
#include "link/reply.h"
#include "link/trace.h"

namespace krv {

Simulator::Simulator(JournalSink& sink, Port& port, Clock& clock, const RegionalSettings& regional,
                     MemoryStore& store)
    : journal_(sink, clock, regional),
      shaped_(port),
      engine_(journal_, shaped_),
      clock_(clock),
      stored_(store) {
  // A fault is printed on the paper, where the tester looks for it.
  shaped_.announce = [this](const std::string& what) {
    journal_.printLine(what);
    if (onFault) onFault(what);
  };
}

void Simulator::resetForStart() {
  engine_.resetForStart();
  framer_.reset();
}

void Simulator::loadFiscalMemory() {
  stored_.load(engine_.memory);
}

SaveNote Simulator::saveFiscalMemory() {
  return stored_.save(engine_.memory, clock_.now());
}

SaveNote Simulator::recordFiscalMemory() {
  return stored_.record(engine_.memory, clock_.now());
}

void Simulator::report(const std::string& message) {
  if (onError_) onError_(message);
}

void Simulator::receive(std::string_view bytes) {
  framer_.append(bytes);
  if (debugOn_) journal_.printLine("Debug Com: " + traceText(framer_.rxBuffer()));
  // Every complete frame an arrival brings is answered, in order: a host
  // that sent two frames at once (or a retry behind a slow reply) would
  // otherwise wait for ever, or read every later reply one frame late.
  while (const std::optional<Request> request = framer_.next()) answer(*request);
}

void Simulator::answer(const Request& request) {
  const FrameVerdict verdict = shaped_.beginFrame(request.payload);
  CommandResult result;
  try {
    if (verdict.run) {
      if (debugOn_) journal_.printLine("REC: " + traceText(request.payload));
      result = engine_.execute(request.payload);
    } else {
      result = engine_.answerWithoutRunning(verdict.answer);
    }
  } catch (const std::exception& e) {
    // Nothing a command does raises on its own; a journal sink or the port
    // may. The frame is consumed and unanswered, and the line goes on.
    report(e.what());
    return;
  }
  if (result.storeNow && onStoreNow) onStoreNow();

  const std::string reply = encodeReply(
      request.head, verdict.statusOverride.empty() ? result.fiscalStatus : verdict.statusOverride,
      result.answer);
  switch (shaped_.writeReply(reply)) {
    case ReplyFate::sent:
      if (debugOn_) journal_.printLine("Debug: Sal: " + traceText(reply));
      break;
    case ReplyFate::dropped:
      break;  // the fault is on the journal; no reply left
    case ReplyFate::notQueued:
      report(std::string(kOutputFull));
      break;
  }
}
}  // namespace krv
