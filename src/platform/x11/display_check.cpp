#include "platform/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace krv {

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

constexpr std::string_view kAdvice = "; start krvsim with --headless to run without a window";

}  // namespace

std::string displayProblem() {
  const std::string platform = env("QT_QPA_PLATFORM");
  // Another platform (offscreen, wayland, vnc...) is Qt's to judge; so is
  // a Wayland session without X, where Qt looks for its own way in.
  if (!platform.empty() && platform.rfind("xcb", 0) != 0) return {};
  const std::string display = env("DISPLAY");
  if (display.empty()) {
    if (platform.empty() && !env("WAYLAND_DISPLAY").empty()) return {};
    return "no display: DISPLAY is not set" + std::string(kAdvice);
  }
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const int failed = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (failed == 0) return {};
  return "cannot open display '" + display + "'" + std::string(kAdvice);
}

}  // namespace krv
