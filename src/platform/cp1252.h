#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace krv {

// Windows-1252, the code page of every journal line, frame and field.
// Qt 6 has no codec for it in core, hence these small tables.

// Byte for byte; the five bytes the code page leaves unassigned become the
// C1 code points of the same value, as Windows converts them.
QString fromCp1252(std::string_view bytes);

// For the journal pane: like fromCp1252, but every control byte becomes a
// visible glyph (C0 and DEL as their control pictures, U+2400..U+2421, the
// unassigned bytes as U+FFFD, the soft hyphen as a hyphen), so each byte
// shows as exactly one character and nothing vanishes.
QString cp1252ForDisplay(std::string_view bytes);

// The other way; characters the code page lacks become '?'.
std::string toCp1252(QStringView text);

}  // namespace krv
