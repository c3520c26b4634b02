#pragma once

#include <string>
#include <string_view>

namespace krv {

// How lines end in the text files a user opens (a saved journal, --journal,
// --trace): the system's own way, "\r\n" on Windows, so Notepad and the
// system's tools read them as lines. The serial line and standard output
// are not such files: their bytes are the same on every system.
std::string_view textFileLineEnd();

// `text` with each "\n" written as textFileLineEnd().
std::string withTextFileLineEnds(std::string_view text);

}  // namespace krv
