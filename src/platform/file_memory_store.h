#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memory_store.h"
#include "platform/failure.h"
#include "platform/path_text.h"

namespace krv {

// The per-system steps the store is made of. Each returns why it failed, a
// file failure ("Cannot write file \"PATH\": REASON", PATH being `named`
// where one is given), or nothing.
namespace file_steps {
// An open file, for the system's own handle.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;
// The text of the regular file at `file`, at most `limit` + 1 bytes, or
// nullopt when there is none. Follows no link and opens nothing that is
// not a regular file (MemoryRefused); a file larger than `limit` is not
// read (MemoryDamaged, too large, named `name`). Other failures raise
// FailureError.
std::optional<std::string> readFile(const std::filesystem::path& file, std::string_view name,
                                    std::uint64_t limit);
// Creates `file`, which must not exist, for writing; kNoHandle and `why`
// when it cannot.
Handle openNew(const std::filesystem::path& file, const std::filesystem::path& named,
               std::optional<Failure>& why);
// Writes `content` at the file's start, over what was there.
std::optional<Failure> writeAtStart(Handle file, std::string_view content,
                                    const std::filesystem::path& named);
// Cuts the file to `size` bytes, puts it on the disk and closes it (closed
// whatever fails).
std::optional<Failure> finish(Handle file, std::uint64_t size, const std::filesystem::path& named);
void closeFile(Handle file);
// Renames `from` over `to`, then makes the rename durable.
std::optional<Failure> renameOver(const std::filesystem::path& from,
                                  const std::filesystem::path& to);
}  // namespace file_steps

// The fiscal memory kept in a file ("memoria.pf" in the printer's folder).
//
// Every save goes through a temporary file beside it, named
// ".memoria.pf.tmp-" and a sequence number of six digits or more, which is
// flushed to the disk and renamed over the file before the folder is
// flushed, so a crash at any moment leaves the old file or the new one. A
// save written through (record()) returns once its text is in the
// temporary (one write, into a file made ahead), and leaves the rest to a
// thread of its own: a process killed after that finds the temporary,
// whole, at the next start, which finishes the save (the highest whole one
// that is not older than the file). Saves that come faster than the disk
// takes them go into the same temporary, each over the last: one save for
// the burst.
//
// Only files of the program's own form are ever removed: "." NAME ".tmp-"
// and six or more letters or digits. Nothing is followed through a link:
// a link, a folder, a pipe or a device in the file's place is refused.
class FileMemoryStore : public MemoryStore {
 public:
  explicit FileMemoryStore(std::filesystem::path file);
  // Waits for what record() left to the thread (a failure is lost here:
  // call flush() first to hear it).
  ~FileMemoryStore() override;

  std::string name() const override { return pathText(file_.filename()); }
  std::string location() const override { return pathText(file_); }
  // The newest whole text: a save a kill interrupted when there is one,
  // else the file's. Writes and removes nothing.
  std::optional<std::string> read() override;
  void replace(std::string_view text) override;
  void record(std::string_view text) override;
  void flush() override;
  // Copies the file (the original stays until a save succeeds).
  std::string keepAside(std::string_view suffix) override;

  // For the one who holds the folder (its lock), before it saves: puts a
  // save that a kill interrupted in the file's place and removes the other
  // temporaries of the file. Raises FailureError when it cannot.
  void recover();

  const std::filesystem::path& path() const { return file_; }

  // Told on the flushing thread when the part of a save that record() left
  // to it fails (the reason); flush() raises it too.
  std::function<void(const Failure& why)> onFlushFailed;

 private:
  struct Flusher;
  std::optional<Failure> putInPlace(file_steps::Handle handle, std::uint64_t sequence,
                                    const std::string& text);
  std::filesystem::path temporary(std::uint64_t sequence) const;
  // The sequence of the newest whole temporary a restart would take.
  std::optional<std::uint64_t> interruptedSave() const;

  std::filesystem::path file_;
  std::uint64_t next_ = 0;  // the next temporary's sequence; guarded by the flusher's mutex
  std::unique_ptr<Flusher> flusher_;
};

// What stands at `path` when it is not a regular file, not following a
// link; nullopt for a regular file or nothing at all.
std::optional<NotAFile> notAFile(const std::filesystem::path& path);

// Why a save cannot replace `target`: it is read-only (its own flag, which
// a save honours even where the system would let the file be replaced), or
// the system refuses to let it be written. Nothing when a save may succeed
// or there is no file yet.
std::optional<Failure> readOnlyReason(const std::filesystem::path& target);

// Writes `content` to a temporary file beside `target` (".NAME.tmp-XXXXXX"),
// syncs it, renames it over `target` and syncs the folder. Returns why it
// failed, or nothing; on failure the target is untouched and
// no temporary file is left behind. A target that is a link, a folder or any
// other thing than a regular file is refused, never replaced.
std::optional<Failure> replaceFileAtomically(const std::filesystem::path& target,
                                             std::string_view content);

}  // namespace krv
