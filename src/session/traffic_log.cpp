#include "session/traffic_log.h"

#include <cstdint>
#include <string>

#include "link/trace.h"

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
  out_ << millis_() << ' ' << direction << ' ' << hex << " | " << traceText(bytes) << '\n';
  out_.flush();
}

void TrafficLog::fault(std::string_view what) {
  out_ << millis_() << " FAULT " << what << '\n';
  out_.flush();
}

void TrafficLog::check(std::string_view what) {
  out_ << millis_() << " CHECK " << what << '\n';
  out_.flush();
}

}  // namespace krv
