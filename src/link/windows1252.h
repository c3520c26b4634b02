#pragma once

#include <string>
#include <string_view>

namespace krv {

// Windows-1252, the code page of every journal line, frame and field, and
// UTF-8, what terminals, files and other programs get. No library needed:
// the code page is one table of 32 entries.

// The character a byte stands for; the five bytes the code page leaves
// unassigned become the C1 code points of the same value, as Windows
// converts them.
char16_t windows1252Char(unsigned char byte);

// The character a byte is shown as on the paper: like windows1252Char, but
// every control byte becomes a visible glyph (C0 and DEL as their control
// pictures, U+2400..U+2421, the unassigned bytes as U+FFFD, the soft hyphen
// as a hyphen), so each byte shows as exactly one character.
char16_t windows1252Shown(unsigned char byte);

// A journal line as UTF-8, shown as on the paper: one output line per
// journal line, whatever bytes a host put in a description.
std::string journalLineToUtf8(std::string_view bytes);

// Text that is already UTF-8 stays as it is; anything else is taken as
// Windows-1252 (a message quoting a command's fields) and converted.
std::string messageToUtf8(std::string_view text);

// UTF-8 to Windows-1252; characters the code page lacks become '?'.
std::string utf8ToWindows1252(std::string_view text);

}  // namespace krv
