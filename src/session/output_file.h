#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace krv {

// A file the session writes as things happen (--journal, --trace), each
// piece flushed at once. A write the system refuses (a full disk) or a file
// that is no longer in its folder (the folder removed) is reported once
// through onLost and ends the file: nothing more is written to it, and the
// printer goes on.
class OutputFile {
 public:
  // Creates or empties the file; returns why it cannot.
  std::optional<Failure> open(const std::filesystem::path& path);
  void write(std::string_view text);
  bool writing() const { return out_.is_open(); }
  const std::filesystem::path& path() const { return path_; }

  // The system's reason (no space left on the device), or the file gone.
  std::function<void(const Failure& why)> onLost;

 private:
  void lose(const Failure& why);

  std::filesystem::path path_;
  std::ofstream out_;
};

}  // namespace krv
