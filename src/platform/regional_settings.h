#pragma once

#include <string>
#include <string_view>

#include "journal/regional.h"

namespace krv {

// The user's regional separators as the system's C library keeps them
// (LC_NUMERIC, LC_TIME), read once at start; the process's own locale is
// left as it is. No settings at all (LANG unset, a service) gives the
// plain ".", "/" and ":".
class SystemRegionalSettings : public RegionalSettings {
 public:
  SystemRegionalSettings();
  const Separators& separators() const override { return seps_; }

 private:
  Separators seps_;
};

// The first literal character of a strftime format that is not a letter
// (a field code), with the composite codes spelled out: "%d.%m.%Y" gives
// ".", "%r" gives ":". Empty when the format has none.
std::string firstFormatSeparator(std::string_view format);

}  // namespace krv
