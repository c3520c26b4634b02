#pragma once

#include <QString>

#include "text/window_words.h"

namespace krv {

// One of the window's words (text/window_words.h), for a Qt widget.
inline QString word(const char* name) {
  return QString::fromUtf8(windowWord(name));
}

}  // namespace krv
