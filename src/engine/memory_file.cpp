#include "engine/memory_file.h"

#include <array>
#include <stdexcept>

#include "engine/number.h"
#include "journal/format.h"

namespace krv {
namespace {

constexpr int kSlots = 17;
constexpr int kLines = 4 * kSlots;
constexpr std::size_t kQuotedMax = 40;

// A line as a message may show it: bytes outside printable ASCII as \xHH,
// never raw, and a long line cut with its length said.
std::string quotable(std::string_view line) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : line.substr(0, kQuotedMax)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  if (line.size() > kQuotedMax) out += "... (" + std::to_string(line.size()) + " characters)";
  return out;
}

}  // namespace

std::string serializeFiscalMemory(const FiscalMemory& m) {
  std::string out;
  out.reserve(68 * 12);
  for (int i = 0; i < kSlots; ++i) {
    for (const Table* table : m.tables()) {
      out += plainDecimal((*table)[i]);
      out += "\r\n";
    }
  }
  return out;
}

void parseFiscalMemory(std::string_view text, std::string_view name, FiscalMemory& m) {
  if (text.empty()) {
    throw std::runtime_error(std::string(name) + " is empty: no fiscal memory was read.");
  }
  int lineNo = 0;
  for (int i = 0; i < kSlots; ++i) {
    for (Table* table : m.tables()) {
      ++lineNo;
      if (text.empty()) {
        throw std::runtime_error(std::string(name) + " line " + std::to_string(lineNo) +
                                 ": the file ends after " + std::to_string(lineNo - 1) + " of " +
                                 std::to_string(kLines) + " lines.");
      }
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Full 64-bit values: the save writes them, so they must come back.
      const auto v = parseInteger64(line);
      if (!v) {
        throw std::runtime_error(std::string(name) + " line " + std::to_string(lineNo) + ": " +
                                 notAnIntegerMessage(quotable(line)));
      }
      (*table)[i] = *v;
    }
  }
}

}  // namespace krv
