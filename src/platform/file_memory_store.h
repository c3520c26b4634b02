#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/memory_store.h"
#include "platform/path_text.h"

namespace krv {

// The fiscal memory kept in a file ("memoria.pf" in the printer's folder).
// Replacing it writes a temporary file beside it, syncs it and renames it
// over the file, so a crash at any moment leaves the old file or the new
// one; the rename is the per-system part.
class FileMemoryStore : public MemoryStore {
 public:
  explicit FileMemoryStore(std::filesystem::path file) : file_(std::move(file)) {}

  std::string name() const override { return pathText(file_.filename()); }
  std::string location() const override { return pathText(file_); }
  // Clears what a save killed part-way left beside the file first.
  std::optional<std::string> read() override;
  void replace(std::string_view text) override;
  // Copies the file (the original stays until a replace succeeds).
  std::string keepAside(std::string_view suffix) override;

  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
};

// Removes what a save killed part-way leaves beside `target`: files named
// like its temporaries (the target's name, a dot, six letters or digits).
// Only the program that writes `target` should call it, before it saves.
void removeStaleTemporaries(const std::filesystem::path& target);

// Writes `content` to a temporary file beside `target`, syncs it and renames
// it over `target`. Returns an empty string on success, else the reason; on
// failure the target is untouched and no temporary file is left behind.
std::string replaceFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace krv
