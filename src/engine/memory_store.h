#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace krv {

// What stands where the memory file belongs, when it is not a file.
enum class NotAFile {
  folder,
  symbolicLink,
  namedPipe,
  socket,
  characterDevice,
  blockDevice,
  other
};

// Raised by a store whose place holds something that is not a regular
// file: nothing can be read from it or saved over it, and a link would
// send the saves elsewhere, so a printer does not start on it. what() is
// the place alone; the catalog says the rest (text/memory_words.h).
class MemoryRefused : public std::runtime_error {
 public:
  MemoryRefused(std::string where, NotAFile kind)
      : std::runtime_error(where), where_(std::move(where)), kind_(kind) {}
  const std::string& where() const { return where_; }
  NotAFile kind() const { return kind_; }

 private:
  std::string where_;
  NotAFile kind_;
};

// Where the fiscal memory's text is kept (the file "memoria.pf" in the
// printer's folder). The core parses and writes the text; a store only
// moves it. Every failure raises std::runtime_error with a message that
// names the file and the system's reason.
class MemoryStore {
 public:
  virtual ~MemoryStore() = default;

  // The name load messages use for the stored text, e.g. "memoria.pf".
  virtual std::string name() const = 0;
  // Where it is, in full, for messages such as "saved PATH".
  virtual std::string location() const = 0;
  // The stored text, or nullopt when nothing is stored yet (a fresh
  // printer). Writes nothing. Raises MemoryRefused for what is no file,
  // MemoryDamaged (memory_file.h) for one too large to be a memory.
  virtual std::optional<std::string> read() = 0;
  // Replaces the stored text so that a crash at any moment leaves either
  // the old text or the new one; on failure the old text is whole. Durable
  // when it returns.
  virtual void replace(std::string_view text) = 0;
  // Write-through, for a printer that stores its memory before it answers:
  // once this returns, the text is what a restart reads even if the
  // process is killed at once; it reaches the disk and the file's own name
  // soon after, without holding the caller, as replace() would put it
  // there. What fails in that later part is raised by flush().
  virtual void record(std::string_view text) { replace(text); }
  // Waits until every text recorded is durable; raises what failed since
  // the last flush(), unless a later save succeeded.
  virtual void flush() {}
  // Copies the stored text aside under its name followed by `suffix` (and
  // "-2", "-3"... when that name is taken), so a later replace() cannot
  // destroy it; returns where it now is.
  virtual std::string keepAside(std::string_view suffix) = 0;
};

// Keeps the text in memory only: a printer whose memory ends with the
// program, for oracles and benchmarks that must not touch a disk.
class TransientMemoryStore : public MemoryStore {
 public:
  std::string name() const override { return "memoria.pf"; }
  std::string location() const override { return "(memory)"; }
  std::optional<std::string> read() override { return text_; }
  void replace(std::string_view text) override { text_ = std::string(text); }
  std::string keepAside(std::string_view suffix) override {
    return location() + std::string(suffix);
  }

 private:
  std::optional<std::string> text_;
};

}  // namespace krv
