#include "tools/memory_command.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "control/memory_json.h"
#include "engine/memory_file.h"
#include "engine/simulator.h"
#include "platform/file_memory_store.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "platform/system_clock.h"
#include "session/options.h"
#include "text/catalog.h"
#include "text/memory_words.h"

namespace krv {

namespace {

// What went wrong, in the console's words: the catalog's, where the
// failure is data.
std::string said(const std::exception& e) {
  if (const auto* damaged = dynamic_cast<const MemoryDamaged*>(&e)) {
    return damageText(Language::english, damaged->damage());
  }
  if (const auto* refused = dynamic_cast<const MemoryRefused*>(&e)) {
    return refusalText(Language::english, refused->where(), refused->kind());
  }
  if (const auto* failed = dynamic_cast<const FailureError*>(&e)) {
    return reasonText(Language::english, failed->failure());
  }
  return e.what();
}

}  // namespace

int runMemoryCommand(const MemoryOptions& options, std::ostream& out, std::ostream& err) {
  const std::string file = pathText(options.dir / Simulator::kMemoryFile);
  auto fail = [&err](const std::string& why) {
    err << "krvsim: " << why << "\n";
    return 1;
  };
  std::error_code ec;
  if (!std::filesystem::is_directory(options.dir, ec)) {
    return fail(pathText(options.dir) + " is not a folder");
  }

  // A simulator running on the folder saves its own memory over ours (and
  // we over its): changing it waits for the folder to be free.
  FolderLock::Result locked;
  if (options.action == MemoryOptions::Action::set) {
    locked = FolderLock::acquire(options.dir);
    if (!locked.lock) {
      return fail(folderRefusalText(Language::english, pathText(options.dir), *locked.failure) +
                  "; change its memory through its control channel");
    }
  }

  FileMemoryStore store(options.dir / Simulator::kMemoryFile);
  StoredMemory stored(store);
  FiscalMemory memory;
  try {
    // Showing reads only; a change finishes what a killed simulator left
    // first, as the simulator's start would.
    if (options.action == MemoryOptions::Action::set) store.recover();
    stored.load(memory);
  } catch (const MemoryRefused& e) {
    err << "krvsim: " << said(e) << "\n";
    return kUsageExit;
  } catch (const std::exception& e) {
    // As the printer does: what was read stays, and a save keeps the
    // damaged file aside first. Showing it would pass half a memory off
    // as the whole.
    if (options.action == MemoryOptions::Action::show) return fail(said(e));
    err << "krvsim: " << said(e) << " Going on with the slots read before it.\n";
  }

  if (options.action == MemoryOptions::Action::show) {
    out << memoryJson(memory).dump(2) << "\n";
    return 0;
  }

  try {
    for (const std::string& assignment : options.assignments) assignSlot(memory, assignment);
  } catch (const MemoryValueError& e) {
    return fail(std::string(e.what()) + "; " + file + " is unchanged");
  }
  SystemClock clock;
  try {
    const std::string note = saveNoteText(Language::english, stored.save(memory, clock.now()));
    out << "saved " << file << (note.empty() ? "" : " (" + note + ")") << "\n";
  } catch (const std::exception& e) {
    return fail(said(e));
  }
  return 0;
}

}  // namespace krv
