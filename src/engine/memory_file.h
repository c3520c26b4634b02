#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/memory_store.h"
#include "engine/state.h"
#include "journal/clock.h"

namespace krv {

// The most a memory file may hold: its 68 lines fit in a few hundred bytes,
// and editors' padding in a few KB more. A larger file is damage, found out
// without reading it all.
inline constexpr std::uint64_t kMaxMemoryFileBytes = 64 * 1024;
// Four tables of 17 slots, a slot a line.
inline constexpr int kMemoryFileLines = 68;

// "memoria.pf": 68 lines, CR LF, slot by slot: docTotals[i],
// invoiceTotals[i], counters[i], creditTotals[i] for i = 0..16.
std::string serializeFiscalMemory(const FiscalMemory& m);

// Why a memory file did not load whole, as a value; the catalog says it
// (text/memory_words.h).
struct MemoryDamage {
  enum class Kind {
    empty,             // nothing in it
    ends,              // it ends before line `line`
    notANumber,        // line `line` is `shown`, not a number
    outOfRange,        // line `line`'s `value` is outside `slot`'s `low` to `high`
    totalsOutOfRange,  // with line `line`, table `slot`'s totals leave 64 bits
    extraLine,         // line `line` after the 68 holds `shown`
    tooLarge,          // `size` bytes, more than kMaxMemoryFileBytes
    unreadable,        // the store could not read it: `reason`
  };
  Kind kind = Kind::empty;
  std::string file;   // the name messages use ("memoria.pf")
  int line = 0;       // from 1
  std::string shown;  // the line as a message may show it (\xHH, cut when long)
  std::uint64_t size = 0;
  std::string reason;
  std::string slot;  // "invoiceTotals.baseG", or a table's name
  std::int64_t value = 0, low = 0, high = 0;
};

// A load that stopped early; what() is the file's name alone.
class MemoryDamaged : public std::runtime_error {
 public:
  explicit MemoryDamaged(MemoryDamage damage);
  const MemoryDamage& damage() const { return damage_; }

 private:
  MemoryDamage damage_;
};

// How a memory file read was written, where that differs from how a save
// writes it (ASCII digits, CR LF, nothing around a number): what editors
// make of it (Notepad's "UTF-8 con BOM" and "Unicode", another system's line
// ends, numbers padded with blanks). It is read all the same.
struct MemoryTextForm {
  enum class Encoding { ascii, utf8WithBom, utf16le, utf16be };
  Encoding encoding = Encoding::ascii;
  bool lfEnds = false;  // a line ended by LF alone
  bool crEnds = false;  // a line ended by CR alone
  bool blanks = false;  // blanks (spaces, tabs) around a number
  bool asSaved() const { return encoding == Encoding::ascii && !lfEnds && !crEnds && !blanks; }
};

// Reads the 68 lines of a memory file named `name` (for messages) into the
// tables. The text may be UTF-8 with a byte order mark or UTF-16 (LE or BE)
// with one, its lines may end in CR LF, LF or CR, and blanks may stand
// around a number; `form`, when given, is told which. An empty text, one
// larger than kMaxMemoryFileBytes, one that ends before 68 lines, or a line
// that is not a number stops the load with MemoryDamaged, which names the
// file and the line, bytes outside printable ASCII escaped as \xHH; the
// slots read before it keep their values. Content after the 68th line (blank
// lines aside) stops the load too, once every slot is read: the file did
// not load whole.
void parseFiscalMemory(std::string_view text, std::string_view name, FiscalMemory& m,
                       MemoryTextForm* form = nullptr);

// What a save did besides writing the file, for its "saved PATH (...)".
struct SaveNote {
  std::string keptDamagedAs;                    // where a damaged file was kept, or empty
  std::optional<MemoryTextForm> rewrittenFrom;  // the form the file had, when changed
  bool empty() const { return keptDamagedAs.empty() && !rewrittenFrom; }
};

// The memory file's load and save, with the care a damaged file needs:
// the printer and `krvsim memory set` both go through it.
class StoredMemory {
 public:
  explicit StoredMemory(MemoryStore& store) : store_(store) {}

  // Loads the stored memory into `m` if there is any (none: a fresh
  // printer). Raises MemoryRefused for a place that holds no file, else
  // MemoryDamaged with what was wrong; the slots read before a bad line
  // keep their values.
  void load(FiscalMemory& m);
  // Atomic save, durable when it returns; raises std::runtime_error on
  // failure, the old file whole. The first save over a memory that did not
  // load whole first keeps the damaged file aside (named with `now`), and
  // the first save over a file written in another form says so.
  SaveNote save(const FiscalMemory& m, const LocalTime& now) { return write(m, now, false); }
  // The same, written through (MemoryStore::record): kill-safe when it
  // returns, durable soon after.
  SaveNote record(const FiscalMemory& m, const LocalTime& now) { return write(m, now, true); }
  // Waits until what record() wrote is durable; raises what failed.
  void flush() { store_.flush(); }
  // False after a load that stopped early, until a save has kept the
  // damaged file aside.
  bool whole() const { return whole_; }
  std::string location() const { return store_.location(); }

 private:
  SaveNote prepare(const LocalTime& now);
  SaveNote write(const FiscalMemory& m, const LocalTime& now, bool through);

  MemoryStore& store_;
  bool whole_ = true;
  MemoryTextForm form_;  // as loaded, until a save writes it as saves do
};

}  // namespace krv
