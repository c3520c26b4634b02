#include "platform/locale_settings.h"

#include "platform/cp1252.h"

namespace krv {

namespace {

// Qt's format strings quote literal text with apostrophes ("d 'de' MMMM");
// quoted text is not a separator, and neither is a letter (a field code).
QString firstSeparator(const QString& format) {
  bool quoted = false;
  for (const QChar c : format) {
    if (c == u'\'') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && !c.isLetter()) return QString(c);
  }
  return {};
}

}  // namespace

Separators separatorsOf(const QLocale& locale) {
  // No regional settings at all (LANG unset, a service): the plain
  // separators, not the C locale's "d MMM yyyy", whose separator is a space.
  if (locale.language() == QLocale::C) return Separators{};
  Separators s;
  s.decimal = toCp1252(locale.decimalPoint());
  s.date = toCp1252(firstSeparator(locale.dateFormat(QLocale::ShortFormat)));
  s.time = toCp1252(firstSeparator(locale.timeFormat(QLocale::ShortFormat)));
  return s;
}

LocaleSettings::LocaleSettings(Source source) : source_(std::move(source)) {
  refresh();
}

}  // namespace krv
