/*
 * Checks the Windows-1252 text conversions and the separators taken from a locale, with no window
 * needed. Two of the tests are table driven: Qt Test calls the function ending in _data, then runs
 * the matching slot once per row, where QFETCH picks up the columns by name. A row of bytes is
 * decoded twice, plainly and for display, and the plain text must encode back to the same bytes.
 * The last test changes the locale behind a settings object and watches when the change shows.
 */
#include <QTest>

#include "platform/cp1252.h"
#include "platform/locale_settings.h"

using namespace krv;

class PlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void cp1252_data();
  void cp1252();
  void everyByteShowsAsOneVisibleCharacter();
  void separators_data();
  void separators();
  void refreshRereadsTheLocale();
};

void PlatformTest::cp1252_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("plain");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ascii") << QByteArray("Pan 2.50") << "Pan 2.50"
                         << "Pan 2.50";
  QTest::newRow("latin-1 half") << QByteArray("\xe9\xf1\xd1\xfc") << "éñÑü"
                                << "éñÑü";
  QTest::newRow("0x80 block differs from latin-1") << QByteArray("\x80\x8a\x9f\x85") << "€ŠŸ…"
                                                   << "€ŠŸ…";
  QTest::newRow("protocol controls")
      << QByteArray("\x02\x03\x1c\x12", 4) << QString::fromUtf8("\x02\x03\x1c\x12")
      << QString::fromUtf8("␂␃␜␒");
  // The explicit length of 4 is needed because a plain C string would end at the leading NUL and
  // leave the row empty.
  QTest::newRow("nul, tab, line feed, DEL")
      << QByteArray("\x00\t\n\x7f", 4) << QString::fromUtf8(QByteArray("\x00\t\n\x7f", 4))
      << QString::fromUtf8("␀␉␊␡");
  // The plain text keeps these bytes as control characters of the same number, 0x81 as U+0081, so
  // they can be encoded back. The display text gives that up for the replacement character.
  QTest::newRow("unassigned bytes") << QByteArray("\x81\x9d") << QString::fromUtf16(u"\u0081\u009d")
                                    << QString::fromUtf16(u"\uFFFD\uFFFD");
  QTest::newRow("soft hyphen stays visible")
      << QByteArray("\xad") << QString::fromUtf16(u"\u00ad") << QString::fromUtf16(u"\u2010");
}

void PlatformTest::cp1252() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, plain);
  QFETCH(QString, shown);
  const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  QCOMPARE(fromCp1252(view), plain);
  QCOMPARE(cp1252ForDisplay(view), shown);
  QCOMPARE(QByteArray::fromStdString(toCp1252(plain)), bytes);  // round trip
}

void PlatformTest::everyByteShowsAsOneVisibleCharacter() {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const QString shown = cp1252ForDisplay(std::string_view(&c, 1));
    QCOMPARE(shown.size(), 1);
    const QChar::Category cat = shown[0].category();
    // The format category matters for byte 0xAD: passed through as U+00AD it would have length one
    // and still fail here, which is why display turns it into U+2010.
    QVERIFY2(cat != QChar::Other_Control && cat != QChar::Other_Format,
             qPrintable(QString::number(b, 16)));
  }
  // A character outside the code page is replaced, not dropped.
  QCOMPARE(toCp1252(QString::fromUtf16(u"日")), std::string("?"));
}

void PlatformTest::separators_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<QString>("decimal");
  QTest::addColumn<QString>("date");
  QTest::addColumn<QString>("time");
  auto row = [](const char* name, QLocale::Language lang, QLocale::Country country,
                const char* decimal, const char* date, const char* time) {
    QTest::newRow(name) << QLocale(lang, country) << QString::fromUtf8(decimal)
                        << QString::fromUtf8(date) << QString::fromUtf8(time);
  };
  row("en_US M/d/yy h:mm AP", QLocale::English, QLocale::UnitedStates, ".", "/", ":");
  row("es_VE d/M/yy", QLocale::Spanish, QLocale::Venezuela, ",", "/", ":");
  row("de_DE dd.MM.yy", QLocale::German, QLocale::Germany, ",", ".", ":");
  row("sv_SE y-MM-dd", QLocale::Swedish, QLocale::Sweden, ",", "-", ":");
  row("C: no settings, plain separators", QLocale::C, QLocale::AnyCountry, ".", "/", ":");
  // Date and time both use a dot here, so a time separator fixed to a colon would fail on this row
  // alone.
  row("fi_FI H.mm", QLocale::Finnish, QLocale::Finland, ",", ".", ".");
}

void PlatformTest::separators() {
  QFETCH(QLocale, locale);
  QFETCH(QString, decimal);
  QFETCH(QString, date);
  QFETCH(QString, time);
  const Separators s = separatorsOf(locale);
  QCOMPARE(QString::fromStdString(s.decimal), decimal);
  QCOMPARE(QString::fromStdString(s.date), date);
  QCOMPARE(QString::fromStdString(s.time), time);
}

void PlatformTest::refreshRereadsTheLocale() {
  QLocale current(QLocale::English, QLocale::UnitedStates);
  // The callback captures current by reference, so a later assignment changes what the next read
  // of the locale returns, while separators() must keep answering from the earlier read.
  LocaleSettings settings([&] { return current; });
  QCOMPARE(settings.separators().decimal, std::string("."));
  QCOMPARE(settings.separators().date, std::string("/"));
  current = QLocale(QLocale::German, QLocale::Germany);
  QCOMPARE(settings.separators().decimal, std::string("."));  // not before refresh()
  settings.refresh();
  QCOMPARE(settings.separators().decimal, std::string(","));
  QCOMPARE(settings.separators().date, std::string("."));
}

QTEST_GUILESS_MAIN(PlatformTest)
#include "platform_test.moc"
