#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace krv {

// The printer's integer text rule: leading spaces (only the space), then an
// optional sign and decimal digits, or a hexadecimal prefix ("$", "x", "X",
// "0x", "0X") and hex digits taken as two's complement; nothing after the
// digits, not even a blank. Command fields use the 32-bit form.
std::optional<std::int32_t> parseInteger(std::string_view text);
// The same rule over 64 bits, for the memory file, whose lines the save
// writes as full 64-bit values.
std::optional<std::int64_t> parseInteger64(std::string_view text);

// "'<text>' is not a valid integer value."
std::string notAnIntegerMessage(std::string_view text);

// True when the text is longer than `width` or does not convert.
bool isBadNumber(std::string_view text, std::uint8_t width);

}  // namespace krv
