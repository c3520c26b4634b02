#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/failure.h"

namespace krv {

// One simulator per folder: two on one folder would each save their own
// fiscal memory over the other's. The lock is a file in the folder, held
// for the life of the program; the system lets it go when the process
// dies, so a lock left by a dead process is simply taken over.
class FolderLock {
 public:
  static constexpr const char* kFileName = ".krvsim.lock";

  struct Result {
    std::unique_ptr<FolderLock> lock;  // null when refused
    // Why: in use (by the process in its detail), or the system's reason.
    std::optional<Failure> failure;
    // No lock because the folder cannot be written (a read-only volume or
    // folder): nothing can be saved there either, so simulators that only
    // read it may share it.
    bool readOnly = false;
  };
  static Result acquire(const std::filesystem::path& dir);

  virtual ~FolderLock() = default;

 protected:
  FolderLock() = default;
};

}  // namespace krv
