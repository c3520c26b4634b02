#include "link/protocol.h"

#include <algorithm>

namespace krv {
namespace {

constexpr CommandInfo kCommands[] = {
    {CommandCode::status, "status query"},
    {CommandCode::report, "X or Z report"},
    {CommandCode::openFiscal, "open fiscal document"},
    {CommandCode::fiscalText, "fiscal text line"},
    {CommandCode::item, "item"},
    {CommandCode::subtotal, "subtotal"},
    {CommandCode::payment, "payment and closing"},
    {CommandCode::openNonFiscal, "open non-fiscal document"},
    {CommandCode::nonFiscalText, "non-fiscal text line"},
    {CommandCode::closeNonFiscal, "close non-fiscal document"},
    {CommandCode::drawer, "open cash drawer"},
    {CommandCode::identification, "identification"},
};

}  // namespace

std::uint32_t byteSum(std::string_view bytes) {
  std::uint32_t sum = 0;
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

std::string checkDigits(std::uint32_t sum) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[sum & 0xF]);
    sum >>= 4;
  } while (sum != 0);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

std::span<const CommandInfo> commands() {
  return kCommands;
}

const CommandInfo* findCommand(unsigned char byte) {
  const auto* found = std::find_if(
      std::begin(kCommands), std::end(kCommands),
      [byte](const CommandInfo& c) { return static_cast<unsigned char>(c.code) == byte; });
  return found == std::end(kCommands) ? nullptr : found;
}

std::string commandName(unsigned char byte) {
  if (byte > ' ' && byte < 0x7F && byte != '#') return std::string(1, static_cast<char>(byte));
  return "#" + std::to_string(byte);
}

std::optional<unsigned char> parseCommandName(std::string_view name) {
  if (name.size() == 1) return static_cast<unsigned char>(name[0]);
  if (name.size() < 2 || name.size() > 4 || name[0] != '#') return std::nullopt;
  int code = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  if (code > 255) return std::nullopt;
  return static_cast<unsigned char>(code);
}

}  // namespace krv
