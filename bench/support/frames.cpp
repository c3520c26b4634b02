#include "frames.h"

#include <cstdio>

namespace krv::bench {

// Appends the byte sum in hex: STX ! ETX is 2+33+3 = 38, giving 0026.
std::string withChecksum(std::string_view body) {
  unsigned sum = 0;
  for (const unsigned char c : body) sum += c;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", sum);
  return std::string(body) + hex;
}

const std::string kDrawerRequest(
    "\x02!{\x03"
    "0000",
    8);

std::size_t drawerReplySize() {
  return withChecksum(std::string("\x02!{\x03"
                                  "0080\x1c"
                                  "0600\x03",
                                  14))
      .size();
}

// Split literal: joined, \x03 would take the zeros as hex digits.
const std::string kIdentifyRequest(
    "\x02!\x80\x03"
    "0000",
    8);

std::string identifyReply() {
  return withChecksum(std::string("\x02!\x80\x03"
                                  "0080\x1c"
                                  "0600\x1c",
                                  14) +
                      "QXW9000001\x1cJ-40718253-6\x1c"
                      "26.5\x1c"
                      "1df0de\x1c"
                      "22003c000947313037363132\x1c"
                      "B\x03");
}

// The countdown outlives the call, so a frame split across reads counts once.
int FrameEnds::completed(std::string_view bytes) {
  int frames = 0;
  for (const char c : bytes) {
    if (afterEtx_ > 0 && --afterEtx_ == 0) {
      ++frames;
      afterEtx_ = -1;
    } else if (afterEtx_ < 0 && c == '\x03') {
      afterEtx_ = 4;
    }
  }
  return frames;
}

}  // namespace krv::bench
