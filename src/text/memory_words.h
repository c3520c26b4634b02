#pragma once

#include <string>

#include "engine/memory_file.h"
#include "engine/memory_store.h"

namespace krv {

// The memory file's troubles and a save's notes in Spanish, for the
// catalog; its English are the core's (damageText(), MemoryRefused::what(),
// saveNoteText()), which the platform's error text also gives.
std::string damageTextEs(const MemoryDamage& d);
std::string refusalTextEs(const std::string& where, NotAFile kind);
std::string saveNoteTextEs(const SaveNote& note);

}  // namespace krv
