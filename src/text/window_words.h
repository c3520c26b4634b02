#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faults/faults.h"
#include "session/printer_session.h"

namespace krv {

// The window's own words, in UTF-8 and Spanish like the window, the same on
// every system: its title, its status rows, its menus' faults, the
// "Memoria fiscal" rows and what it says of the user's actions.

// The window's title: "SIM KRV" and the program's version, major.minor
// ("SIM KRV 0.9").
std::string windowTitle();

// A fault as the status area and the menu name it: "sin respuesta (2)".
std::string faultLabel(const Fault& fault);

// The faults a journal menu offers. What the tester types goes after
// `prefix` and through the same parser as --fault, so both take the same
// forms and say the same when one is wrong.
struct FaultChoice {
  const char* name;      // the menu item's object name, for tests
  const char* text;      // the menu item
  const char* prefix;    // "drop:"
  const char* question;  // asked for the numbers
  const char* offered;   // the numbers offered
};
std::span<const FaultChoice> faultChoices();

// The fault a choice and the typed numbers make, or the error to show.
struct FaultAnswer {
  std::optional<Fault> fault;
  std::string error;
};
FaultAnswer faultFromChoice(const FaultChoice& choice, std::string_view numbers);

// The words of the window's strip, its journal menu, its find bar and its
// "Memoria fiscal" view, each under a name, for a front end that lays them
// out itself (the web page is given them all at once).
struct WindowWord {
  const char* name;
  const char* text;
};
std::span<const WindowWord> windowWords();
// One of them by its name; "" for a name there is none of.
const char* windowWord(std::string_view name);
// Under a box still open when more errors came: how many.
std::string errorsSinceText(int errors);

// The status area's rows for a snapshot.
struct StatusTexts {
  std::string port;  // "Puerto abierto: /dir/COM97", or with the host's end
  // "Memoria: guardada", or what keeps it from being so: changes waiting
  // for --save's rule, no file yet, a damaged file, a read-only folder, a
  // save that failed.
  std::string memory;
  bool memoryTrouble = false;  // damaged, read-only or not saved: said in the error colour
  std::string faults;          // "Fallas: ninguna" / "Fallas: sin respuesta (1), ..."
};
StatusTexts statusTexts(const SessionSnapshot& now);

// What the window asks before it closes with changes the fiscal memory
// would lose (--save manual).
inline constexpr std::string_view kCloseQuestion = "¿Guardar los cambios en la memoria fiscal?";

// "Memoria fiscal": the tables as labelled rows, amounts with `decimal`.
struct MemoryRow {
  std::string label;
  std::string value;
};
struct MemorySection {
  std::string title;
  std::vector<MemoryRow> rows;
};
std::vector<MemorySection> fiscalMemoryRows(const FiscalMemory& t, std::string_view decimal);

// The port row's detail: both ends in full, however the row is cut.
std::string portDetailText(const SessionSnapshot& now);
// "Quitar fallas (N)" while N faults are armed.
std::string clearFaultsText(std::size_t armed);
// The journal written to `file`, or not (`reason`, already in Spanish).
std::string journalSavedText(std::string_view file);
std::string journalNotSavedText(std::string_view file, std::string_view reason);
// The last words as the window closes with changes the file does not hold.
inline constexpr std::string_view kClosedReadOnly =
    "Cerrado: la memoria fiscal es de solo lectura y sus cambios no se guardaron";
inline constexpr std::string_view kClosedUnsaved =
    "Cerrado con cambios sin guardar en la memoria fiscal (Guardar los guarda; --save document, "
    "en cuanto ocurren)";

}  // namespace krv
