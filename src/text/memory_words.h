#pragma once

#include <string>

#include "engine/memory_file.h"
#include "engine/memory_store.h"
#include "text/language.h"

namespace krv {

// The memory file's troubles and a save's notes, in either language: the
// core hands them over as data (MemoryDamage, NotAFile, SaveNote) and says
// nothing of them itself.

// "memoria.pf line 5: '12x4' is not a valid integer value." and the like.
std::string damageText(Language language, const MemoryDamage& d);
// "PATH is a named pipe (FIFO), not a file: ...", for what stands where
// the memory file should be.
std::string refusalText(Language language, const std::string& where, NotAFile kind);
// "UTF-16 LE, LF line ends": how a file read was written.
std::string formText(Language language, const MemoryTextForm& form);
// "kept the damaged file as NAME", "rewrote it in ASCII with CR LF line
// ends (it was ...)", both joined by "; ", or "".
std::string saveNoteText(Language language, const SaveNote& note);

}  // namespace krv
