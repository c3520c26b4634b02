#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krv {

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
  // printer).
  virtual std::optional<std::string> read() = 0;
  // Replaces the stored text so that a crash at any moment leaves either
  // the old text or the new one; on failure the old text is whole.
  virtual void replace(std::string_view text) = 0;
  // Moves the stored text aside under its name followed by `suffix`, so a
  // later replace() cannot destroy it; returns where it now is.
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
