/*
 * Gives the bare "\n", so withTextFileLineEnds() returns its text unchanged here.
 */
#include "platform/text_file.h"

namespace krv {

std::string_view textFileLineEnd() {
  return "\n";
}

}  // namespace krv
