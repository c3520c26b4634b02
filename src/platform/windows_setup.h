#pragma once

#include <string>

namespace krv::windows_setup {

// The virtual null-modem driver's installer and set-up tool on Windows:
// which file to start, with which arguments and working folder. Plain
// string work, so it is tested on any system; the Windows shell starts it.

inline constexpr const char* kProgramFilesX86 = "C:\\Program Files (x86)";
inline constexpr const char* kInstallerX64 = "setup_com0com_W7_x64_signed.exe";
inline constexpr const char* kInstallerX86 = "setup_com0com_W7_x86_signed.exe";
inline constexpr const char* kDriverDir = "C:\\com0com";
// Where the driver is published, and the file there that holds both
// signed installers.
inline constexpr const char* kDriverDownload = "https://sourceforge.net/projects/com0com/";
inline constexpr const char* kDriverArchive = "com0com-3.0.0.0-i386-and-x64-signed.zip";

struct Launch {
  std::string program;     // full path of the file to start
  std::string arguments;   // one string, as the shell takes it
  std::string workingDir;  // empty: the current folder
};

// `programDir` is the folder of the simulator's own program file, with or
// without its trailing separator; `is64Bit` whether kProgramFilesX86 exists.
Launch installer(std::string programDir, bool is64Bit);

// The set-up tool that creates the COM97/COM96 pair.
Launch pairSetup();

// "\\.\COM97": the device namespace name of a port number.
std::string devicePath(int portNumber);

}  // namespace krv::windows_setup
