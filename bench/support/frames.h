#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the round-trip benchmarks send and expect, shared by the Linux
// drivers and the Windows responder so they measure the same exchange.
namespace krv::bench {

// The request with its four check characters appended: the byte sum in
// upper-case hex, as the printer writes it.
std::string withChecksum(std::string_view body);

// The identification request, and the whole reply (check characters
// included) the printer gives it at start-up: the trivial responder's
// fixed answer.
extern const std::string kIdentifyRequest;
std::string identifyReply();

// Opening the cash drawer: one request, one short reply and one journal
// line, the exchange the rate benchmarks repeat.
extern const std::string kDrawerRequest;
std::size_t drawerReplySize();

// Counts frames as they end (four check characters after an ETX), however
// the bytes are split: all a trivial responder needs to know of a frame.
class FrameEnds {
 public:
  int completed(std::string_view bytes);

 private:
  int afterEtx_ = -1;  // check characters still to come, -1 outside a trailer
};

}  // namespace krv::bench
