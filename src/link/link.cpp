#include "link/link.h"

#include <exception>

namespace krv {

std::string replyChecksum(std::string_view reply) {
  std::uint32_t sum = 0;
  for (const char c : reply) sum += static_cast<unsigned char>(c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[sum & 0xF]);
    sum >>= 4;
  } while (sum != 0);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

std::string buildReply(std::string_view head, std::string_view fiscalStatus,
                       std::string_view answer) {
  std::string reply;
  reply.reserve(head.size() + 16 + answer.size());
  reply.append(head);
  reply.append("0080");
  reply.push_back(FS);
  reply.append(fiscalStatus);
  if (answer != "1") {
    reply.push_back(FS);
    reply.append(answer);
  }
  reply.push_back(ETX);
  reply.append(replyChecksum(reply));
  return reply;
}

std::size_t HostLink::cutToFrame() {
  for (;;) {
    const std::size_t stx = rxBuffer.find(STX);
    if (stx == std::string::npos) {
      // Noise only: keep the newest bytes, so a flood cannot grow us.
      if (rxBuffer.size() > kMaxNoise) rxBuffer.erase(0, rxBuffer.size() - kMaxNoise);
      return std::string::npos;
    }
    rxBuffer.erase(0, stx);

    std::size_t etx = rxBuffer.find(ETX, 1);
    // A host that vanished mid-frame leaves a half frame (or a lone STX);
    // the STX of its next frame, arriving before any ETX, starts over, also
    // in the sequence position: no host uses STX as a sequence character.
    const std::size_t restart =
        rxBuffer.rfind(STX, etx == std::string::npos ? std::string::npos : etx - 1);
    if (restart != std::string::npos && restart >= 1) {
      rxBuffer.erase(0, restart);
      etx = rxBuffer.find(ETX, 1);
    }

    if (etx != std::string::npos && etx < kMaxFrame) return etx;
    if (etx == std::string::npos && rxBuffer.size() < kMaxFrame) {
      return std::string::npos;  // incomplete, a later arrival completes it
    }
    // Its ETX would lie past the frame limit: it can never complete. Give
    // it up and look again from the next STX after its own.
    const std::size_t next = rxBuffer.find(STX, 1);
    if (next == std::string::npos) {
      rxBuffer.clear();
      return std::string::npos;
    }
    rxBuffer.erase(0, next);
  }
}

void HostLink::report(const std::string& message) {
  if (onError) onError(message);
}

void HostLink::serRxChar(std::string_view received) {
  rxBuffer.append(received);
  handler_.traceReceived(rxBuffer);

  const std::size_t etx = cutToFrame();
  if (etx == std::string::npos) return;

  const std::string head = rxBuffer.substr(0, 4);
  const std::string payload = etx > 2 ? rxBuffer.substr(2, etx - 2) : std::string();
  // The frame leaves the buffer before it runs, so a command that fails is
  // never executed a second time; its ETX and check characters stay, as
  // after any reply, and the next STX cuts them away.
  rxBuffer.erase(0, etx);
  if (rxBuffer.size() > kMaxPending) rxBuffer.resize(kMaxPending);

  const FrameVerdict verdict = port_.beginFrame(payload, etx + 5);
  std::string answer = verdict.answer;
  if (verdict.run) {
    try {
      answer = handler_.execCommand(payload);
    } catch (const std::exception& e) {
      report(e.what());
      return;
    }
  }

  std::string& status = handler_.fiscalStatus();
  if (answer.find("ERROR") != std::string::npos) status = "8620";
  const std::string reply =
      buildReply(head, verdict.statusOverride.empty() ? status : verdict.statusOverride, answer);

  switch (port_.writeReply(reply)) {
    case ReplyFate::sent:
      handler_.traceSent(reply);
      break;
    case ReplyFate::dropped:
      break;  // the fault is on the journal; no reply left
    case ReplyFate::notQueued:
      report(std::string(kOutputFull));
      break;
  }
}

}  // namespace krv
