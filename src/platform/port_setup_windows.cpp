#include <windows.h>

#include <QFileInfo>
#include <string>

#include "platform/port_setup.h"
#include "platform/windows_setup.h"

namespace krv {

namespace {

// Starts the program through the shell and returns at once; as on the
// device's own set-up, its outcome is not looked at.
SetupResult launch(const windows_setup::Launch& l) {
  if (!QFileInfo::exists(QString::fromStdString(l.program))) {
    return {QString::fromStdString(windows_setup::missingFileMessage(l.program)), false};
  }
  ShellExecuteA(nullptr, "open", l.program.c_str(), l.arguments.c_str(),
                l.workingDir.empty() ? nullptr : l.workingDir.c_str(), SW_SHOWNORMAL);
  return {};
}

}  // namespace

QString printerDevice(const std::filesystem::path& /*dir*/) {
  return QString::fromStdString(windows_setup::devicePath(kPrinterPort));
}

SetupResult createPort(const std::filesystem::path& /*dir*/) {
  return launch(windows_setup::pairSetup());
}

SetupResult installPort(const std::filesystem::path& programDir) {
  const bool is64Bit = QFileInfo(QString::fromLatin1(windows_setup::kProgramFilesX86)).isDir();
  return launch(windows_setup::installer(programDir.string(), is64Bit));
}

}  // namespace krv
