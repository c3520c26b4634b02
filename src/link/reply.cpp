#include "link/reply.h"

#include <cstdint>

#include "link/framer.h"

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

std::string encodeReply(std::string_view head, std::string_view fiscalStatus,
                        const Answer& answer) {
  std::string reply;
  reply.reserve(head.size() + 16 + answer.values().size());
  reply.append(head);
  reply.append("0080");
  reply.push_back(FS);
  reply.append(fiscalStatus);
  switch (answer.kind()) {
    case Answer::Kind::done:
      break;
    case Answer::Kind::data:
      reply.push_back(FS);
      reply.append(answer.values());
      break;
    case Answer::Kind::refused:
      reply.push_back(FS);
      reply.append("ERROR " + std::to_string(answer.refusedField()));
      break;
  }
  reply.push_back(ETX);
  reply.append(replyChecksum(reply));
  return reply;
}

}  // namespace krv
