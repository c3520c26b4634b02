#include "link/framer.h"

#include <algorithm>

#include "link/frame_reading.h"

namespace krv {

std::optional<Request> Framer::next() {
  // Skipped bytes leave the buffer once, at the end: a flood of them is cut
  // in one pass.
  std::size_t at = 0;
  for (;;) {
    const RequestReading r = readRequest(std::string_view(rxBuffer_).substr(at));
    switch (r.status) {
      case ReadStatus::incomplete:
        rxBuffer_.erase(0, at);
        return std::nullopt;
      case ReadStatus::malformed:
        at += r.used;
        if (r.skipped == Skipped::noise && at == rxBuffer_.size()) {
          // Noise only: keep the newest bytes, so a flood cannot grow us.
          rxBuffer_.erase(0, rxBuffer_.size() - std::min(rxBuffer_.size(), kMaxNoise));
          return std::nullopt;
        }
        break;
      case ReadStatus::complete: {
        const RequestParts& p = r.parts;
        Request request{std::string(p.head), std::string(p.payload()), p.frame.size() + 4};
        // Its ETX and check characters stay until the next STX cuts them
        // away: the printer answers at the ETX, whatever follows.
        rxBuffer_.erase(0, at + p.frame.size() - 1);
        if (rxBuffer_.size() > kMaxPending) rxBuffer_.resize(kMaxPending);
        return request;
      }
    }
  }
}

}  // namespace krv
