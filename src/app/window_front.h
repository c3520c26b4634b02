#pragma once

#include <QApplication>
#include <filesystem>
#include <string>

namespace krv {

// Runs the simulator as a window until it is closed; returns the exit
// code. `dir` is the printer's folder (memoria.pf and the port pair);
// `portOverride`, when not empty, is the device to open instead of the
// printer's end of the pair.
int runWindow(QApplication& app, const std::filesystem::path& dir, const std::string& portOverride);

}  // namespace krv
