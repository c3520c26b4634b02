#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/memory_file.h"
#include "faults/faults.h"
#include "journal/journal.h"
#include "link/framer.h"

namespace krv {

// The whole printer behind its seams: what a front end drives. It owns the
// fiscal memory and the receive buffer; the front end owns the port, the
// journal sink, the clock, the regional settings and the memory store.
class Simulator {
 public:
  static constexpr std::string_view kMemoryFile = "memoria.pf";
  static constexpr std::string_view kOutputFull =
      "Output buffer is full. Please check comm status.";

  Simulator(JournalSink& sink, Port& port, Clock& clock, const RegionalSettings& regional,
            MemoryStore& store);

  // Start-up values (status word, empty receive buffer, no payment under
  // way); the front end opens its port between this and load().
  void resetForStart();

  // Loads the stored memory if there is any (none: a fresh printer). Raises
  // std::runtime_error with the message to show; the slots read before a
  // bad line keep their values.
  void loadFiscalMemory();
  // Atomic save, durable when it returns; raises std::runtime_error on
  // failure, the old file whole. The first save over a memory that did not
  // load whole first keeps the damaged file aside (named with the clock's
  // time), and the note says so (StoredMemory::save).
  SaveNote saveFiscalMemory();
  // The same, written through (MemoryStore::record): safe from a kill when
  // it returns, durable soon after.
  SaveNote recordFiscalMemory();
  // Waits until what recordFiscalMemory() wrote is durable; raises what
  // failed.
  void flushFiscalMemory() { stored_.flush(); }
  // False after a load that stopped early, until a save has kept the
  // damaged file aside.
  bool memoryWhole() const { return stored_.whole(); }
  // Where the memory is stored, in full.
  std::string memoryFile() const { return stored_.location(); }

  // Bytes from the port. Each complete frame they finish, in order: frame,
  // fault verdict, command, reply, shaping, port. Never throws; what goes
  // wrong goes to onError.
  void receive(std::string_view bytes);
  // One request already cut from the line, as receive() answers each:
  // for a printer that sees the line through someone else's framing.
  void answer(const Request& request);

  // The frame traces on the journal.
  void setDebug(bool on) { debugOn_ = on; }
  bool debugOn() const { return debugOn_; }

  std::function<void(const std::string& message)>& onError() { return onError_; }
  // The receive buffer; reset() it when the port is reopened.
  Framer& framer() { return framer_; }
  // Injected faults and the adapter's latency, off until configured.
  ShapedPort& shapedPort() { return shaped_; }
  // Sees each injected fault as it strikes (for a traffic log); the journal
  // gets it too.
  std::function<void(const std::string& what)> onFault;
  // Called before the reply of a frame whose command opened, moved on or
  // ended a document or ran a report, before any of the reply is written:
  // where a printer stores its memory, so that a host that has the reply
  // finds the memory so after any crash.
  std::function<void()> onStoreNow;
  FiscalMemory& memory() { return engine_.memory; }
  const std::string& fiscalStatus() const { return engine_.fiscalStatus(); }

 private:
  void report(const std::string& message);

  Journal journal_;
  ShapedPort shaped_;
  Engine engine_;
  Framer framer_;
  Clock& clock_;
  StoredMemory stored_;
  bool debugOn_ = false;
  std::function<void(const std::string& message)> onError_;
};

}  // namespace krv
