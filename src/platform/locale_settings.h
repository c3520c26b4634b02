#pragma once

#include <QLocale>
#include <functional>

#include "journal/regional.h"

namespace krv {

// The separators a locale gives: its decimal point, and the first
// character that is not a letter in its short date and short time formats
// (quoted literals skipped). Empty when the format has none. Converted to
// Windows-1252, the journal's code page. The C locale (no settings) gives
// ".", "/" and ":".
Separators separatorsOf(const QLocale& locale);

// The user's regional separators, read at start and again by refresh():
// the window calls it when Qt announces a locale change.
class LocaleSettings : public RegionalSettings {
 public:
  using Source = std::function<QLocale()>;

  explicit LocaleSettings(Source source = [] { return QLocale::system(); });

  const Separators& separators() const override { return seps_; }
  void refresh() { seps_ = separatorsOf(source_()); }

 private:
  Source source_;
  Separators seps_;
};

}  // namespace krv
