#pragma once

#include <string_view>

namespace krv {

// The parts of --help that differ per system (posix/system_help.cpp,
// windows/system_help.cpp): where the printer's port is, how the pair is
// made, what ends the program and how it is told to save. An option's text
// is its description, lines split with "\n" as --help lays them out under
// the description column; `closing` is whole lines after the options.
struct SystemHelp {
  std::string_view dir;         // --dir
  std::string_view port;        // --port
  std::string_view createPair;  // --create-pair
  std::string_view saveOnExit;  // --save-on-exit: what ends the program
  std::string_view control;     // --control: the addresses it takes
  std::string_view closing;     // after the options: signals, saving
  std::string_view docs;        // where the documents are installed
};
const SystemHelp& systemHelp();

}  // namespace krv
