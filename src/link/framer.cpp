#include "link/framer.h"

namespace krv {

std::size_t Framer::cutToFrame() {
  for (;;) {
    const std::size_t stx = rxBuffer_.find(STX);
    if (stx == std::string::npos) {
      // Noise only: keep the newest bytes, so a flood cannot grow us.
      if (rxBuffer_.size() > kMaxNoise) rxBuffer_.erase(0, rxBuffer_.size() - kMaxNoise);
      return std::string::npos;
    }
    rxBuffer_.erase(0, stx);

    std::size_t etx = rxBuffer_.find(ETX, 1);
    // A host that vanished mid-frame leaves a half frame (or a lone STX);
    // the STX of its next frame, arriving before any ETX, starts over, also
    // in the sequence position: no host uses STX as a sequence character.
    const std::size_t restart =
        rxBuffer_.rfind(STX, etx == std::string::npos ? std::string::npos : etx - 1);
    if (restart != std::string::npos && restart >= 1) {
      rxBuffer_.erase(0, restart);
      etx = rxBuffer_.find(ETX, 1);
    }

    if (etx != std::string::npos && etx < kMaxFrame) return etx;
    if (etx == std::string::npos && rxBuffer_.size() < kMaxFrame) {
      return std::string::npos;  // incomplete, a later arrival completes it
    }
    // Its ETX would lie past the frame limit: it can never complete. Give
    // it up and look again from the next STX after its own.
    const std::size_t next = rxBuffer_.find(STX, 1);
    if (next == std::string::npos) {
      rxBuffer_.clear();
      return std::string::npos;
    }
    rxBuffer_.erase(0, next);
  }
}

std::optional<Request> Framer::next() {
  const std::size_t etx = cutToFrame();
  if (etx == std::string::npos) return std::nullopt;
  Request request{rxBuffer_.substr(0, 4), etx > 2 ? rxBuffer_.substr(2, etx - 2) : std::string(),
                  etx + 5};
  rxBuffer_.erase(0, etx);
  if (rxBuffer_.size() > kMaxPending) rxBuffer_.resize(kMaxPending);
  return request;
}

}  // namespace krv
