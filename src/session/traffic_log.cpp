#include "session/traffic_log.h"

#include <cstdint>
#include <string>

#include "link/trace.h"
#include "platform/text_file.h"

namespace krv {

void TrafficLog::line(std::string_view direction, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (!hex.empty()) hex += ' ';
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  write_(std::to_string(millis_()) + ' ' + std::string(direction) + ' ' + hex + " | " +
         traceText(bytes) + std::string(textFileLineEnd()));
}

void TrafficLog::note(std::string_view kind, std::string_view what) {
  write_(std::to_string(millis_()) + ' ' + std::string(kind) + ' ' + std::string(what) +
         std::string(textFileLineEnd()));
}

void TrafficLog::fault(std::string_view what) {
  note("FAULT", what);
}

void TrafficLog::check(std::string_view what) {
  note("CHECK", what);
}

}  // namespace krv
