#include "engine/engine.h"

#include "engine/number.h"
#include "link/framer.h"

namespace krv {

Fields::Fields(std::string_view payload) {
  // Payloads of any length split alike; the frame limit bounds them.
  std::size_t start = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == FS) {
      fields_.push_back(payload.substr(start, i - start));
      start = i + 1;
    }
  }
  fields_.push_back(payload.substr(start));
}

std::string joinFields(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const std::string& part : parts) {
    if (!first) out.push_back(FS);
    out += part;
    first = false;
  }
  return out;
}

CommandResult Engine::execute(std::string_view payload) {
  return finish(dispatch(Fields(payload)));
}

CommandResult Engine::finish(Answer answer) {
  if (answer.kind() == Answer::Kind::refused) fiscalStatus_ = kStatusError;
  return {std::move(answer), fiscalStatus_};
}

void Engine::resetForStart() {
  fiscalStatus_ = kStatusIdle;
  igtfBase_ = 0;
}

Answer Engine::dispatch(const Fields& f) {
  // A payload that begins with FS (or is empty) names no command.
  if (f[0].empty()) return Answer::refused(0);

  switch (static_cast<unsigned char>(f[0][0])) {
    case '8':
      return statusQuery(f);
    case '9':
      return report(f);
    case '@':
      return openFiscalDocument(f);
    case 'A':
      return fiscalText(f);
    case 'B':
      return item(f);
    case 'C':
      return subtotal(f);
    case 'E':
      return payment(f);
    case 'H':
      return openNonFiscal(f);
    case 'I':
      return nonFiscalText(f);
    case 'J':
      return closeNonFiscal(f);
    case '{':
      return openDrawer(f);
    case 128:
      return Answer::data(std::string(kIdentification));
    default:
      return Answer::refused(0);
  }
}

}  // namespace krv
