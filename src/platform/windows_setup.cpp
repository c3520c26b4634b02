/*
 * Builds the command lines that port_setup.cpp launches, and runs nothing itself. Both use
 * kDriverDir, so the pair tool is looked for where the installer was told to put it.
 */
#include "platform/windows_setup.h"

namespace krv::windows_setup {

Launch installer(std::string programDir, bool is64Bit) {
  // "C:\krv" gains a backslash; "C:/krv/" stays as it is.
  if (programDir.empty() || (programDir.back() != '\\' && programDir.back() != '/')) {
    programDir.push_back('\\');
  }
  // Silent install into the folder pairSetup() expects the tool in.
  return {programDir + (is64Bit ? kInstallerX64 : kInstallerX86),
          std::string("/S /D=") + kDriverDir,
          {}};
}

Launch pairSetup() {
  return {std::string(kDriverDir) + "\\setupc.exe", "install PortName=COM97 PortName=COM96",
          kDriverDir};
}

std::string devicePath(int portNumber) {
  return "\\\\.\\COM" + std::to_string(portNumber);
}

}  // namespace krv::windows_setup
