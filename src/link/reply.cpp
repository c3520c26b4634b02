#include "link/reply.h"

#include "link/protocol.h"

namespace krv {

std::string replyChecksum(std::string_view reply) {
  return checkDigits(byteSum(reply));
}

std::string encodeReply(std::string_view head, std::string_view fiscalStatus,
                        const Answer& answer) {
  std::string reply;
  reply.reserve(head.size() + 16 + answer.values().size());
  reply.append(head);
  reply.append(kPrinterStatus);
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
