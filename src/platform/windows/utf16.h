#pragma once

#include <string>
#include <string_view>

namespace krv {

// UTF-8, the program's text, and the UTF-16 of the system's W calls. Never
// the ANSI code page: it cannot hold every name a user gives a folder.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace krv
