#include <string_view>

#include "platform/port_setup.h"

namespace krv {

std::string notASerialPort(const std::string& device) {
  // Port names are letters and digits after the device prefix ("COM5",
  // a driver's "CNCA0"); "COM97:" or a path can never open.
  static constexpr std::string_view kPrefix = "\\\\.\\";
  std::string_view name = device;
  if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
  if (name.empty()) return "not a serial port name";
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain) return "not a serial port name (ports are named like COM5)";
  }
  return {};
}

}  // namespace krv
