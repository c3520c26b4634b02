#pragma once

#include <filesystem>
#include <string>

#include "engine/state.h"

namespace krv {

// "memoria.pf": 68 lines, CR LF, slot by slot: docTotals[i],
// invoiceTotals[i], counters[i], creditTotals[i] for i = 0..16.
std::string serializeFiscalMemory(const EngineState& s);

// Missing file: nothing happens. A line that is not a number (or the end of
// the file before 68 lines) stops the load with "'<text>' is not a valid
// integer value."; slots read before it keep their values. Raises
// std::runtime_error; never leaves the file open.
void loadFiscalMemory(EngineState& s, const std::filesystem::path& file);

// Atomic: the old file stays whole when the save fails (raised as
// std::runtime_error with the reason).
void saveFiscalMemory(const EngineState& s, const std::filesystem::path& file);

}  // namespace krv
