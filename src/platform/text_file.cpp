/*
 * Copies text byte by byte, swapping each "\n" for the system's line end; other bytes, "\r"
 * included, pass unchanged.
 */
#include "platform/text_file.h"

namespace krv {

std::string withTextFileLineEnds(std::string_view text) {
  const std::string_view end = textFileLineEnd();
  std::string out;
  // One spare byte per 32: 3200 bytes reserve 3300, and shorter lines merely cause a reallocation.
  out.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') {
      out += end;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace krv
