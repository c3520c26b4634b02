#pragma once

#include <string>

#include "engine/memory_file.h"
#include "engine/memory_store.h"

namespace krv {

// The memory file's troubles and a save's notes as the window says them,
// in Spanish; the command line says them in the core's English
// (damageText(), MemoryRefused::what(), saveNoteText()).
std::string damageTextEs(const MemoryDamage& d);
std::string refusalTextEs(const std::string& where, NotAFile kind);
std::string saveNoteTextEs(const SaveNote& note);

}  // namespace krv
