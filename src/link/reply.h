#pragma once

#include <string>
#include <string_view>

#include "link/answer.h"

namespace krv {

// Sum of the reply's bytes as unsigned 8-bit values into a 32-bit integer,
// upper-case hexadecimal, at least four digits (five or more past FFFF).
std::string replyChecksum(std::string_view reply);

// The reply frame: the request's head, the printer status word "0080", FS,
// the fiscal status word; then ETX alone when the command is done with
// nothing to report, or FS, the data or "ERROR n", ETX; then the checksum.
std::string encodeReply(std::string_view head, std::string_view fiscalStatus, const Answer& answer);

}  // namespace krv
