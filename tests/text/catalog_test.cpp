/*
 * Pins down the exact words that the console and the window give in English and Spanish, and how
 * the language is chosen. Locale names and option values go straight into their parsing functions,
 * while the environment tests set real process variables and read them back through
 * userLanguageName and consoleLanguage. The rest builds SessionEvent values and compares the whole
 * text, so even a changed comma in the catalog fails here. Each table of cases feeds one test
 * body, and a row's first member becomes its test name.
 */
#include "text/catalog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <string>

#include "platform/user_language.h"

namespace krv {
namespace {

struct LocaleCase {
  const char* name;
  const char* locale;
  Language language;
};

class LocaleLanguage : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLanguage, SpanishOnlyForNamesThatStartWithEs) {
  EXPECT_EQ(languageOfLocale(GetParam().locale), GetParam().language);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. et_EE guards the second letter: a check for a leading "e" alone would make Estonian
// Spanish. The empty string is what userLanguageName gives when no variable is set, and it falls
// to English.
INSTANTIATE_TEST_SUITE_P(Names, LocaleLanguage,
                         testing::Values(LocaleCase{"Venezuela", "es_VE.UTF-8", Language::spanish},
                                         LocaleCase{"WindowsForm", "es-ES", Language::spanish},
                                         LocaleCase{"BareSpanish", "es", Language::spanish},
                                         LocaleCase{"English", "en_US.UTF-8", Language::english},
                                         LocaleCase{"PlainC", "C.UTF-8", Language::english},
                                         LocaleCase{"Estonian", "et_EE", Language::english},
                                         LocaleCase{"None", "", Language::english}),
                         [](const auto& info) { return info.param.name; });

// An option value must match exactly, unlike a locale name. An unknown one comes back as nullopt
// instead of falling to English, so a caller can tell a mistyped option from a choice.
TEST(LanguageOption, TakesEsAndEnOnly) {
  EXPECT_EQ(languageNamed("es"), Language::spanish);
  EXPECT_EQ(languageNamed("en"), Language::english);
  EXPECT_EQ(languageNamed("ES"), std::nullopt);
  EXPECT_EQ(languageNamed("spanish"), std::nullopt);
}

// The environment's language: the first variable that is set and not empty
// wins, and of LANGUAGE's list its first.
class EnvironmentLanguage : public testing::Test {
 protected:
  // The variables of whoever runs the tests would otherwise decide the outcome.
  void SetUp() override {
    for (const char* v : kVariables) ::unsetenv(v);
  }
  // setenv changes the whole process, so what one test set must not reach the next. The four are
  // left unset, not put back to the values the process started with.
  void TearDown() override {
    for (const char* v : kVariables) ::unsetenv(v);
  }
  // Stands in order of precedence, but the loops need only that it is complete: a variable the
  // program reads and this list lacks would leak in from outside.
  static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
};

// The variables are set from the weakest to the strongest and stay set, so each step shows the new
// one beating those before it. Another order of steps would prove less.
TEST_F(EnvironmentLanguage, TheFirstSetVariableWins) {
  EXPECT_EQ(userLanguageName(), "");
  ::setenv("LANG", "en_US.UTF-8", 1);
  ::setenv("LC_MESSAGES", "es_VE.UTF-8", 1);
  EXPECT_EQ(consoleLanguage(), Language::spanish);
  ::setenv("LC_ALL", "C", 1);
  // "C" is a value like any other: it hides the es_VE of LC_MESSAGES and gives English, instead of
  // being passed over.
  EXPECT_EQ(consoleLanguage(), Language::english);
  ::setenv("LANGUAGE", "es:en", 1);
  // The list is cut at its first colon, and LANGUAGE counts even while LC_ALL is "C".
  EXPECT_EQ(userLanguageName(), "es");
  ::setenv("LANGUAGE", "", 1);  // set but empty: not a choice
  EXPECT_EQ(userLanguageName(), "C");
}

using What = SessionEvent::What;

// One event and its full console text in both languages. In the table the event is filled by
// position: what happened, the path or address it concerns, a member left empty, then the failure.
struct SaidCase {
  const char* name;
  SessionEvent event;
  const char* english;
  const char* spanish;
};

class Said : public testing::TestWithParam<SaidCase> {};

// The damage is set by member name, which the table's positional form does not do. The expected
// texts name the file from the damage, "memoria.pf", and not the event's full path.
SessionEvent damaged() {
  SessionEvent e{What::loadFailed, "/d/memoria.pf"};
  MemoryDamage d;
  d.kind = MemoryDamage::Kind::notANumber;
  d.file = "memoria.pf";
  d.line = 5;
  d.shown = "x";
  e.damage = d;
  return e;
}

TEST_P(Said, InBothLanguages) {
  EXPECT_EQ(consoleText(Language::english, GetParam().event), GetParam().english);
  EXPECT_EQ(consoleText(Language::spanish, GetParam().event), GetParam().spanish);
}

// Both texts are spelled out because neither is a plain translation of the other: for saveFailed
// the Spanish puts its own sentence ahead of the failure, where the English gives the failure
// alone.
INSTANTIATE_TEST_SUITE_P(
    Events, Said,
    testing::Values(
        SaidCase{"PortLost",
                 {What::portLost, "/d/COM97", {}, Failure::system(EIO)},
                 "port lost: /d/COM97 (Input/output error)",
                 "Puerto perdido: /d/COM97 (error de entrada/salida)"},
        SaidCase{"FolderInUse",
                 {What::folderRefused, "/d", {}, Failure{Failure::Kind::inUse, {}, "32"}},
                 "folder /d is in use by process 32",
                 "La carpeta /d está en uso por el proceso 32"},
        SaidCase{"FileFull",
                 {What::fileLost, "/d/t.txt", {}, Failure::system(ENOSPC)},
                 "cannot write the trace file /d/t.txt: No space left on device; the printer "
                 "goes on without it",
                 "No se puede escribir el archivo de trazas /d/t.txt: no queda espacio en el "
                 "dispositivo; la impresora sigue sin él"},
        SaidCase{"FileTheSystemRefused",
                 {What::saveFailed,
                  "/d/memoria.pf",
                  {},
                  fileFailure(Failure::Action::write, "/d/memoria.pf",
                              std::make_error_code(std::errc::no_space_on_device))},
                 "Cannot write file \"/d/memoria.pf\": No space left on device",
                 "No se pudo guardar la memoria fiscal: no se puede escribir el archivo "
                 "«/d/memoria.pf»: no queda espacio en el dispositivo"},
        // What stands in the file's place is data until the catalog says it.
        SaidCase{"SaveOverAFolder",
                 {What::storeFailed,
                  "/d/memoria.pf",
                  {},
                  Failure::refusing("/d/memoria.pf", NotAFile::folder)},
                 "cannot save the fiscal memory: /d/memoria.pf is a folder, not a file: the "
                 "fiscal memory is read from and saved to a regular file only; trying again at "
                 "the next change",
                 "No se pudo guardar la memoria fiscal: /d/memoria.pf es una carpeta, no un "
                 "archivo: la memoria fiscal solo se lee y se guarda en un archivo; se intenta "
                 "de nuevo con el próximo cambio"},
        SaidCase{"DamagedMemoryFile", damaged(),
                 "memoria.pf line 5: 'x' is not a valid integer value.",
                 "Memoria fiscal dañada: memoria.pf, línea 5: «x» no es un número entero "
                 "válido. Se sigue con lo leído antes; el primer guardado conserva aparte el "
                 "archivo dañado."},
        // The lines scripts read are the same in every language.
        SaidCase{"HostPortForScripts",
                 {What::hostPort, "/d/COM96"},
                 "host port: /d/COM96",
                 "host port: /d/COM96"},
        SaidCase{"ControlForScripts",
                 {What::controlAddress, "127.0.0.1:7001"},
                 "control: 127.0.0.1:7001",
                 "control: 127.0.0.1:7001"},
        // A raised failure's text is the platform's, the same in both.
        SaidCase{"RaisedAsItIs",
                 {What::receiverError,
                  {},
                  {},
                  Failure::saying("Output buffer is full. Please check comm status.")},
                 "Output buffer is full. Please check comm status.",
                 "Output buffer is full. Please check comm status."}),
    [](const auto& info) { return info.param.name; });

// Said is only a suite name to TEST, so the class above plays no part. The table's tests run under
// Events/Said, which keeps the two kinds apart.
TEST(Said, TheWindowNamesTheHostsPortInSpanish) {
  EXPECT_EQ(windowText({What::hostPort, "/d/COM96"}).text, "Puerto del host: /d/COM96");
}

TEST(Said, TheConsoleScriptLinesDoNotChangeWithTheLanguage) {
  EXPECT_EQ(hostPortLine("/d/COM96"), "host port: /d/COM96");
  EXPECT_EQ(controlLine("unix:/run/k"), "control: unix:/run/k");
}

}  // namespace
}  // namespace krv
