#pragma once

#include <string>
#include <string_view>

namespace krv {

// One printable journal line for a frame or part of one: STX, ETX and FS by
// name, space and ',' .. 'z' as themselves, every other byte as "[code]".
std::string traceText(std::string_view bytes);

// Bytes as the protocol document writes them: <STX>, <ETX>, <FS>, <DC2>,
// any other byte outside printable ASCII as <code>.
std::string frameNotation(std::string_view bytes);

}  // namespace krv
