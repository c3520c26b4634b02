#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/memory_store.h"

namespace krv {

// Why something did not happen, as data, from where it was met to the
// catalog (text/catalog.h), which says it in the reader's language. A
// success is no Failure at all: callers hold std::optional<Failure>.
struct Failure {
  enum class Kind {
    system,      // the system refused: `code`
    file,        // the system refused to `action` the file `subject`: `code`
    gone,        // the file is no longer in its folder
    inUse,       // held by another program: `detail` is its process
    isFolder,    // a folder stands where the file should be
    hostClosed,  // the host closed its connection
    notAFile,    // `subject` is `notAFile`, not a regular file: never replaced
    // The failure's own text, the same in every language: a failure the
    // printer raises ("Output buffer is full. Please check comm status."),
    // the memory file's line and the platform's conversion error, an
    // address's grammar.
    said,
  };
  enum class Action { none, open, read, create, write, replace };

  Kind kind = Kind::system;
  std::error_code code{};
  // said: the words; inUse: the process; file: the platform's own words,
  // "Cannot write file "PATH": REASON", which an exception carries.
  std::string detail{};
  Action action = Action::none;
  std::string subject{};
  NotAFile notAFile = NotAFile::other;

  static Failure system(std::error_code code) { return {Kind::system, code}; }
  static Failure system(int error) {
    return system(std::error_code(error, std::generic_category()));
  }
  static Failure saying(std::string text) { return {Kind::said, {}, std::move(text)}; }
  static Failure refusing(std::string where, NotAFile kind) {
    return {Kind::notAFile, {}, {}, Action::none, std::move(where), kind};
  }
};

// A file the system would not let the program open, read, create, write or
// replace, with the platform's words for it.
Failure fileFailure(Failure::Action action, std::string path, std::error_code code);

// A failure raised: what() is its detail, the platform's own words, or
// else what it is about; the catalog says it whole.
class FailureError : public std::runtime_error {
 public:
  explicit FailureError(Failure failure)
      : std::runtime_error(failure.detail.empty() ? failure.subject : failure.detail),
        failure_(std::move(failure)) {}
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
};

}  // namespace krv
