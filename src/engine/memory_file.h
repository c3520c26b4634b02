#pragma once

#include <string>
#include <string_view>

#include "engine/state.h"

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

}  // namespace krv
