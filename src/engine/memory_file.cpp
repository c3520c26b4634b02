#include "engine/memory_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/number.h"
#include "journal/format.h"
#include "platform/atomic_file.h"

namespace krv {
namespace {

constexpr int kSlots = 17;

// Slot i of the four tables, in file order.
std::array<std::int64_t*, 4> slotRow(EngineState& s, int i) {
  return {&s.docTotals[i], &s.invoiceTotals[i], &s.counters[i], &s.creditTotals[i]};
}

}  // namespace

std::string serializeFiscalMemory(const EngineState& s) {
  std::string out;
  out.reserve(68 * 12);
  for (int i = 0; i < kSlots; ++i) {
    for (const std::int64_t v :
         {s.docTotals[i], s.invoiceTotals[i], s.counters[i], s.creditTotals[i]}) {
      out += plainDecimal(v);
      out += "\r\n";
    }
  }
  return out;
}

void loadFiscalMemory(EngineState& s, const std::filesystem::path& file) {
  // A save killed part-way leaves its temporary file; the real file is
  // whole either way, so the leftover is only clutter.
  removeStaleTemporaries(file);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return;

  // The stream closes on every way out, a bad line included, so a later
  // save can always replace the file.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
  }
  std::string line;
  for (int i = 0; i < kSlots; ++i) {
    for (std::int64_t* slot : slotRow(s, i)) {
      if (!std::getline(in, line)) line.clear();  // end of file: no number
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Full 64-bit values: the save writes them, so they must come back.
      const auto v = parseInteger64(line);
      if (!v) throw std::runtime_error(notAnIntegerMessage(line));
      *slot = *v;
    }
  }
}

void saveFiscalMemory(const EngineState& s, const std::filesystem::path& file) {
  const std::string error = replaceFileAtomically(file, serializeFiscalMemory(s));
  if (!error.empty()) throw std::runtime_error(error);
}

}  // namespace krv
