/*
 * Builds the failure for a refused file operation, both as data and as a ready English sentence.
 */
#include "platform/failure.h"

#include "platform/system_error_text.h"

namespace krv {

namespace {

const char* verb(Failure::Action action) {
  switch (action) {
    case Failure::Action::open:
      return "open";
    case Failure::Action::read:
      return "read";
    case Failure::Action::create:
      return "create";
    case Failure::Action::write:
      return "write";
    case Failure::Action::replace:
      return "replace";
    case Failure::Action::none:
      break;
  }
  // Reached for `none`, so the sentence still has a verb.
  return "use";
}

}  // namespace

Failure fileFailure(Failure::Action action, std::string path, std::error_code code) {
  Failure f{Failure::Kind::file, code};
  f.detail =
      "Cannot " + std::string(verb(action)) + " file \"" + path + "\": " + systemErrorText(code);
  f.action = action;
  // Moved only now, because the sentence above still reads `path`.
  f.subject = std::move(path);
  return f;
}

}  // namespace krv
