#include "tools/trace_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "journal/clock.h"
#include "platform/path_text.h"

namespace krv {

std::optional<Trace> loadTrace(const std::filesystem::path& path, std::string& why) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    why = "cannot read " + pathText(path) + ": it is a folder";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = "cannot read " + pathText(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    why = "cannot read " + pathText(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  TraceReading reading =
      readTrace(text.str(), [](std::string_view v) { return parseLocalTime(v).has_value(); });
  if (!reading.ok()) {
    why = pathText(path) + " line " + std::to_string(reading.errorLine) + ": " + reading.error;
    return std::nullopt;
  }
  return std::move(reading.trace);
}

}  // namespace krv
