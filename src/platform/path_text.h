#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace krv {

// Paths as text: UTF-8 in both directions on every system. A path's own
// string() on Windows goes through the ANSI code page, which cannot hold
// every name ("Impresora Ñ" under a code page without Ñ) and is not what
// messages, the console and the options carry; the path itself stays in
// the system's form (UTF-16 on Windows) all the way to the system's calls.
inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

inline std::filesystem::path pathFromText(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace krv
