/*
 * Takes a command payload through splitting, dispatch on its first byte and a common finish that
 * pairs the answer with the status word. Handlers work on the engine's shared memory and status
 * word, so the document state is noted before the command runs and the word is copied after it.
 */
#include "engine/engine.h"

#include <utility>

#include "engine/number.h"
#include "link/protocol.h"

namespace krv {

// Payloads of any length split alike; the frame limit bounds them.
Fields::Fields(std::string_view payload) : fields_(splitFields(payload)) {}

std::string joinFields(std::initializer_list<std::string> parts) {
  return joinFields(std::span<const std::string>(parts.begin(), parts.size()));
}

std::string joinFields(std::span<const std::string> parts) {
  std::string out;
  // A flag rather than a test for empty output: the parts "" and "7" must give FS then 7, or later
  // fields would shift.
  bool first = true;
  for (const std::string& part : parts) {
    if (!first) out.push_back(FS);
    out += part;
    first = false;
  }
  return out;
}

CommandResult Engine::execute(std::string_view payload) {
  const DocState before = memory.docState();
  const Fields fields(payload);
  CommandResult result = finish(dispatch(fields));
  // A report asks for a store even when the document state is unchanged, whatever it answered.
  result.storeNow =
      memory.docState() != before ||
      (!fields[0].empty() &&
       static_cast<CommandCode>(static_cast<unsigned char>(fields[0][0])) == CommandCode::report);
  return result;
}

CommandResult Engine::finish(Answer answer) {
  // Overrides what the handler set: '@' with a document already open sets kStatusFiscalDoc first,
  // yet its refusal carries kStatusError.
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

  using Run = Answer (Engine::*)(const Fields&);
  static constexpr std::pair<CommandCode, Run> kRuns[] = {
      {CommandCode::status, &Engine::statusQuery},
      {CommandCode::report, &Engine::report},
      {CommandCode::openFiscal, &Engine::openFiscalDocument},
      {CommandCode::fiscalText, &Engine::fiscalText},
      {CommandCode::item, &Engine::item},
      {CommandCode::subtotal, &Engine::subtotal},
      {CommandCode::payment, &Engine::payment},
      {CommandCode::openNonFiscal, &Engine::openNonFiscal},
      {CommandCode::nonFiscalText, &Engine::nonFiscalText},
      {CommandCode::closeNonFiscal, &Engine::closeNonFiscal},
      {CommandCode::drawer, &Engine::openDrawer},
      {CommandCode::identification, &Engine::identification},
  };
  // Through unsigned char, since 0x80 in a signed char is -128 and would miss identification.
  const auto code = static_cast<CommandCode>(static_cast<unsigned char>(f[0][0]));
  for (const auto& [c, run] : kRuns) {
    if (c == code) return (this->*run)(f);
  }
  return Answer::refused(0);
}

Answer Engine::identification(const Fields&) {
  return Answer::data(std::string(kIdentification));
}

}  // namespace krv
