#pragma once

#include <string>
#include <string_view>

#include "engine/memory_store.h"
#include "engine/state.h"
#include "journal/clock.h"

namespace krv {

// "memoria.pf": 68 lines, CR LF, slot by slot: docTotals[i],
// invoiceTotals[i], counters[i], creditTotals[i] for i = 0..16.
std::string serializeFiscalMemory(const FiscalMemory& m);

// Reads the 68 lines of a memory file named `name` (for messages) into the
// tables. An empty text, a text that ends before 68 lines, or a line that is
// not a number stops the load with a message that names the file and the
// line ("memoria.pf line 5: '12x4' is not a valid integer value."), bytes
// outside printable ASCII escaped as \xHH; the slots read before it keep
// their values. Content after the 68th line (blank lines aside) stops the
// load too, once every slot is read: the file did not load whole.
void parseFiscalMemory(std::string_view text, std::string_view name, FiscalMemory& m);

// The memory file's load and save, with the care a damaged file needs:
// the printer and `krvsim memory set` both go through it.
class StoredMemory {
 public:
  explicit StoredMemory(MemoryStore& store) : store_(store) {}

  // Loads the stored memory into `m` if there is any (none: a fresh
  // printer). Raises std::runtime_error with the message to show; the slots
  // read before a bad line keep their values.
  void load(FiscalMemory& m);
  // Atomic save; raises std::runtime_error on failure, the old file whole.
  // The first save over a memory that did not load whole first keeps the
  // damaged file aside (named with `now`) and returns "kept the damaged
  // file as NAME"; otherwise it returns "".
  std::string save(const FiscalMemory& m, const LocalTime& now);
  // False after a load that stopped early, until a save has kept the
  // damaged file aside.
  bool whole() const { return whole_; }
  std::string location() const { return store_.location(); }

 private:
  MemoryStore& store_;
  bool whole_ = true;
};

}  // namespace krv
