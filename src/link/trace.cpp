#include "link/trace.h"

#include "link/protocol.h"

namespace krv {
namespace {

// Control bytes by name between `open` and `close`, the bytes `shown`
// lets through as themselves, every other byte as its decimal code.
std::string rendered(std::string_view bytes, char open, char close, bool nameDc2,
                     bool (*shown)(unsigned char)) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const char* name = c == STX                ? "STX"
                       : c == ETX              ? "ETX"
                       : c == FS               ? "FS"
                       : (c == DC2 && nameDc2) ? "DC2"
                                               : nullptr;
    if (name == nullptr && shown(b)) {
      out.push_back(c);
      continue;
    }
    out.push_back(open);
    out += name != nullptr ? std::string(name) : std::to_string(b);
    out.push_back(close);
  }
  return out;
}

}  // namespace

std::string traceText(std::string_view bytes) {
  return rendered(bytes, '[', ']', false,
                  [](unsigned char b) { return b == ' ' || (b >= ',' && b <= 'z'); });
}

std::string frameNotation(std::string_view bytes) {
  return rendered(bytes, '<', '>', true, [](unsigned char b) { return b >= ' ' && b < 0x7F; });
}

}  // namespace krv
