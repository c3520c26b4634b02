#include "platform/port_setup.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <system_error>

#include "platform/path_text.h"
#include "platform/windows/utf16.h"
#include "platform/windows_setup.h"

namespace krv {

namespace {

// Starts the program through the shell and returns at once; as on the
// device's own set-up, its outcome is not looked at.
SetupResult launch(const windows_setup::Launch& l) {
  std::error_code ec;
  if (!std::filesystem::exists(pathFromText(l.program), ec)) {
    return setupMessage(windows_setup::missingFileMessage(l));
  }
  const std::wstring program = widen(l.program);
  const std::wstring arguments = widen(l.arguments);
  const std::wstring workingDir = widen(l.workingDir);
  ShellExecuteW(nullptr, L"open", program.c_str(), arguments.c_str(),
                workingDir.empty() ? nullptr : workingDir.c_str(), SW_SHOWNORMAL);
  return {};
}

}  // namespace

std::string printerDevice(const std::filesystem::path& /*dir*/) {
  return windows_setup::devicePath(kPrinterPort);
}

std::string portDevice(const std::string& name) {
  return name.starts_with("\\\\") ? name : "\\\\.\\" + name;
}

SetupResult createPort(const std::filesystem::path& /*dir*/) {
  SetupResult started = launch(windows_setup::pairSetup());
  if (started.message.empty()) {
    started.portReady = true;
    started.hostPort = "COM96";
  }
  return started;
}

void endPort(long long /*startedPid*/) {}

std::string portEnded(long long /*startedPid*/) {
  return {};
}

SetupResult installPort(const std::filesystem::path& programDir) {
  std::error_code ec;
  const bool is64Bit = std::filesystem::is_directory(windows_setup::kProgramFilesX86, ec);
  return launch(windows_setup::installer(pathText(programDir), is64Bit));
}

}  // namespace krv
