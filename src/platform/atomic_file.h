#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace krv {

// Replaces `target` with `content` so that a crash at any moment leaves
// either the old file or the new one: write a temporary file beside it,
// flush and sync it, rename it over the target, sync the folder.
// Returns an empty string on success, else the reason it failed; on failure
// the target is untouched and no temporary file is left behind.
std::string replaceFileAtomically(const std::filesystem::path& target, std::string_view content);

// Removes what a save killed part-way leaves beside `target`: files named
// like its temporaries (the target's name, a dot, six characters). Only the
// program that writes `target` should call it, before it saves.
void removeStaleTemporaries(const std::filesystem::path& target);

}  // namespace krv
