#include "link/trace.h"

#include "link/protocol.h"

namespace krv {

std::string traceText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == STX) {
      out += "[STX]";
    } else if (ch == ETX) {
      out += "[ETX]";
    } else if (ch == FS) {
      out += "[FS]";
    } else if (c == ' ' || (c >= ',' && c <= 'z')) {
      out.push_back(ch);
    } else {
      out.push_back('[');
      out += std::to_string(c);
      out.push_back(']');
    }
  }
  return out;
}

std::string frameNotation(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == STX) {
      out += "<STX>";
    } else if (c == ETX) {
      out += "<ETX>";
    } else if (c == FS) {
      out += "<FS>";
    } else if (c == DC2) {
      out += "<DC2>";
    } else if (b < ' ' || b >= 0x7F) {
      out += "<" + std::to_string(b) + ">";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace krv
