/*
 * Converts between Windows-1252 bytes and Qt strings; both decoders share one loop and differ only
 * in the mapping they pass to it.
 */
#include "platform/cp1252.h"

#include "platform/windows1252.h"

namespace krv {

namespace {

template <typename Map>
QString convert(std::string_view bytes, Map map) {
  // Left uninitialised because the loop writes exactly one QChar per byte.
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* dst = out.data();
  for (const char c : bytes) *dst++ = QChar(map(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

QString fromCp1252(std::string_view bytes) {
  return convert(bytes, windows1252Char);
}

QString cp1252ForDisplay(std::string_view bytes) {
  return convert(bytes, windows1252Shown);
}

std::string toCp1252(QStringView text) {
  return utf8ToWindows1252(text.toString().toStdString());
}

}  // namespace krv
