#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/memory_store.h"
#include "journal/journal.h"
#include "link/link.h"

namespace krv {

// The whole printer behind its seams: what a front end drives. It owns the
// engine state and the receive buffer; the front end owns the port, the
// journal sink, the clock, the regional settings and the memory store.
class Simulator : private FrameHandler {
 public:
  static constexpr std::string_view kMemoryFile = "memoria.pf";

  Simulator(JournalSink& sink, Port& port, Clock& clock, const RegionalSettings& regional,
            MemoryStore& store);

  // Start-up values (status word, empty receive buffer, isInvoice,
  // descWidth); the front end opens its port between this and load().
  void resetForStart();

  // Loads the stored memory if there is any (none: a fresh printer). Raises
  // std::runtime_error with the message to show; the slots read before a
  // bad line keep their values.
  void loadFiscalMemory();
  // Atomic save; raises std::runtime_error on failure, the old file whole.
  // The first save over a memory that did not load whole first keeps the
  // damaged file aside (named with the clock's time) and returns
  // "kept the damaged file as NAME"; otherwise it returns "".
  std::string saveFiscalMemory();
  // False after a load that stopped early, until a save has kept the
  // damaged file aside.
  bool memoryWhole() const { return memoryWhole_; }
  // Where the memory is stored, in full.
  std::string memoryFile() const { return store_.location(); }

  // One arrival of characters from the port. Never throws; a command's
  // error goes to onError.
  void serRxChar(std::string_view received) { link_.serRxChar(received); }

  void setDebug(bool on) { engine_.state.debugOn = on; }
  bool debugOn() const { return engine_.state.debugOn; }

  std::function<void(const std::string& message)>& onError() { return link_.onError; }
  HostLink& link() { return link_; }
  // Injected faults and line pacing, off until configured.
  ShapedPort& line() { return line_; }
  // Sees each injected fault as it strikes (for a traffic log); the journal
  // gets it too.
  std::function<void(const std::string& what)> onFault;
  EngineState& state() { return engine_.state; }

 private:
  std::string execCommand(std::string_view payload) override;
  std::string& fiscalStatus() override { return engine_.state.fiscalStatus; }
  void traceReceived(std::string_view rxBuffer) override;
  void traceSent(std::string_view reply) override;

  Journal journal_;
  ShapedPort line_;
  Engine engine_;
  HostLink link_;
  Clock& clock_;
  MemoryStore& store_;
  bool memoryWhole_ = true;
};

}  // namespace krv
