#pragma once

#include <string>
#include <system_error>

namespace krv {

// Why something did not happen, as data, from where it was met to the
// catalog (text/catalog.h), which says it in the reader's language. A
// success is no Failure at all: callers hold std::optional<Failure>.
struct Failure {
  enum class Kind {
    system,      // the system refused: `code`
    gone,        // the file is no longer in its folder
    inUse,       // held by another program: `detail` is its process
    isFolder,    // a folder stands where the file should be
    hostClosed,  // the host closed its connection
    // The failure's own text, the same in every language: a failure the
    // printer raises ("Output buffer is full. Please check comm status."),
    // the memory file's line and the platform's conversion error, an
    // address's grammar.
    said,
  };

  Kind kind = Kind::system;
  std::error_code code;
  std::string detail;

  static Failure system(std::error_code code) { return {Kind::system, code, {}}; }
  static Failure system(int error) {
    return system(std::error_code(error, std::generic_category()));
  }
  static Failure saying(std::string text) { return {Kind::said, {}, std::move(text)}; }
};

}  // namespace krv
