#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace krv {

// What `krvsim memory show|set` is started with.
struct MemoryOptions {
  enum class Action { show, set } action = Action::show;
  std::filesystem::path dir;             // holds memoria.pf
  std::vector<std::string> assignments;  // set: NAME=VALUE, in the order given
};

// `krvsim memory show DIR` and `krvsim memory set DIR NAME=VALUE...`: the
// fiscal memory file read and written offline, through the loader and the
// atomic save the printer uses; `show` writes and removes nothing. Returns
// the exit status: 0 done, 1 not (the reason said on `err`), 2 for a
// memoria.pf that is no file.
int runMemoryCommand(const MemoryOptions& options, std::ostream& out, std::ostream& err);

}  // namespace krv
