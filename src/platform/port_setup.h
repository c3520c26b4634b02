#pragma once

#include <QString>
#include <filesystem>

namespace krv {

// The printer's port and the two set-up buttons, per operating system
// (port_setup_linux.cpp, port_setup_windows.cpp; CMake picks one).

inline constexpr int kPrinterPort = 97;

// The device the printer opens: "<dir>/COM97" on Linux, "\\.\COM97" on
// Windows.
QString printerDevice(const std::filesystem::path& dir);

struct SetupResult {
  QString message;         // for a message box; empty when there is nothing to say
  bool portReady = false;  // the printer's end exists now and can be opened
  qint64 startedPid = -1;  // the process this call started and left running
};

// "Crear Puerto": makes the COM97/COM96 pair. Clicking again while the
// pair is alive leaves it as it is.
SetupResult createPort(const std::filesystem::path& dir);

// "Instalar Puerto": provides what the pair needs. `programDir` is the
// folder of the program file, where the Windows installers lie.
SetupResult installPort(const std::filesystem::path& programDir);

}  // namespace krv
