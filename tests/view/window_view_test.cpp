// What both windows show through the session's platform-free helpers: the
// paper roll's wrapping, selection and search, and the window's texts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "text/setup_words.h"
#include "text/window_words.h"
#include "view/journal_roll.h"
#include "view/window_layout.h"

namespace krv {

// Where a placement went wrong, readably (found by gtest beside the type).
void PrintTo(const ScreenRect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << " at (" << r.left << ", " << r.top << ")";
}

namespace {

using Spot = JournalRoll::Spot;

JournalRoll rollOf(const std::vector<std::string>& lines, int columns) {
  JournalRoll roll;
  roll.setColumns(columns);
  for (const std::string& l : lines) roll.append(l);
  return roll;
}

TEST(JournalRoll, WrapsAtTheColumnCountAndRewrapsWhenItChanges) {
  // An empty line still takes a row; a line of exactly `columns` takes one.
  JournalRoll roll = rollOf({"", "abcd", "abcde", "abcdefghi"}, 4);
  EXPECT_EQ(roll.totalRows(), 1u + 1 + 2 + 3);
  EXPECT_EQ(roll.row(3).bytes, "e");
  EXPECT_EQ(roll.row(3).line, 2u);
  EXPECT_EQ(roll.row(6).bytes, "i");
  EXPECT_EQ(roll.row(6).column, 8u);
  EXPECT_EQ(roll.firstRowOf(3), 4u);

  // At 5 columns "abcde" fits in one row and "abcdefghi" becomes "abcde" and "fghi", rows 3 and 4,
  // so the total falls from 7 to 5. The lines already held must be counted again here, not just
  // those that come later.
  roll.setColumns(5);
  EXPECT_EQ(roll.totalRows(), 1u + 1 + 1 + 2);
  EXPECT_EQ(roll.row(4).bytes, "fghi");
  // Lines appended after a rewrap count with the new width.
  roll.append("0123456789");
  // Ten digits at 5 columns take two rows, 5 + 2. With the old width of 4 they would take three
  // and give 8.
  EXPECT_EQ(roll.totalRows(), 7u);
}

TEST(JournalRoll, SpotsFromRowsAndRowsFromSpots) {
  const JournalRoll roll = rollOf({"abcdef", "xy"}, 3);
  EXPECT_EQ(roll.spotAt(1, 2), (Spot{0, 5}));
  // Past the line's end, past the row's width, past the last row.
  EXPECT_EQ(roll.spotAt(2, 3), (Spot{1, 2}));
  EXPECT_EQ(roll.spotAt(0, 99), (Spot{0, 3}));
  EXPECT_EQ(roll.spotAt(40, 0), roll.end());
  // The end of a full row is still on it, not on a row that is not there.
  EXPECT_EQ(roll.rowOf({0, 6}), 1u);
  EXPECT_EQ(roll.rowOf({1, 0}), 2u);
}

// The roll holds one byte for each character, and text() turns them into UTF-8: 0xF1 becomes C3
// B1, and the control byte 0x01 becomes E2 90 81, the sign U+2401. Lines are joined with a line
// feed, with none after the last.
TEST(JournalRoll, TextIsShownAsOnThePaperInUtf8) {
  // n with tilde, and a control byte the paper shows as its picture.
  const JournalRoll roll = rollOf({"A\xF1o", "x\x01y", "end"}, 40);
  EXPECT_EQ(roll.text(), "A\xC3\xB1o\nx\xE2\x90\x81y\nend");
  EXPECT_EQ(roll.text({0, 1}, {2, 1}), "\xC3\xB1o\nx\xE2\x90\x81y\ne");
  EXPECT_EQ(roll.text({1, 1}, {1, 1}), "");
}

struct FindCase {
  const char* name;
  std::string needle;
  Spot from;
  bool backwards;
  bool found;
  Spot at;
};

class JournalRollFind : public testing::TestWithParam<FindCase> {};

// The accented word is written as two literals because a \x escape takes in every hexadecimal
// digit after it, and the D of "DITO" is one. The needle with the small accented letter is split
// for the same reason.
TEST_P(JournalRollFind, FindsInOneLineIgnoringCase) {
  // "FACTURA" twice, an accented capital, and a word split over two lines.
  const JournalRoll roll = rollOf({"FACTURA 1", "TOTAL", "factura 2",
                                   "CR\xC9"
                                   "DITO",
                                   "ab", "cd"},
                                  40);
  const FindCase& c = GetParam();
  const auto hit = roll.find(c.needle, c.from, c.backwards);
  // An ASSERT, since a missing hit must not be dereferenced below; a case that expects nothing is
  // finished once both agree.
  ASSERT_EQ(hit.has_value(), c.found);
  if (!c.found) return;
  EXPECT_EQ(hit->first, c.at);
  EXPECT_EQ(hit->second, (Spot{c.at.line, c.at.column + c.needle.size()}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRollFind,
    testing::Values(FindCase{"FromTheTop", "factura", {0, 0}, false, true, {0, 0}},
                    FindCase{"NextAfterTheFirst", "factura", {0, 7}, false, true, {2, 0}},
                    FindCase{"RoundFromTheBottom", "factura", {4, 0}, false, true, {0, 0}},
                    FindCase{"BackwardsFromTheEnd", "FACTURA", {5, 2}, true, true, {2, 0}},
                    FindCase{"BackwardsRoundTheTop", "total", {0, 3}, true, true, {1, 0}},
                    FindCase{"AccentedCapitalMatchesSmall",
                             "cr\xE9"
                             "dito",
                             {0, 0},
                             false,
                             true,
                             {3, 0}},
                    FindCase{"NotAcrossALineEnd", "bc", {0, 0}, false, false, {}},
                    FindCase{"Absent", "zzz", {0, 0}, false, false, {}},
                    FindCase{"EmptyNeedle", "", {0, 0}, false, false, {}}),
    [](const auto& info) { return info.param.name; });

struct FileNameCase {
  const char* name;
  const char* typed;
  const char* saved;
};

class JournalFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(JournalFileName, AddsTxtOnlyWithoutAnExtension) {
  EXPECT_EQ(journalFileName(GetParam().typed), GetParam().saved);
}

// Only the last part of the path counts, behind either kind of slash, and in it only a dot with
// something on both sides: the dot in "a.b" belongs to a folder, and ".dia" still gets ".txt". A
// final dot is taken up by the extension, so "dia." gives "dia.txt" and not "dia..txt".
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalFileName,
    testing::Values(FileNameCase{"Bare", "dia", "dia.txt"},
                    FileNameCase{"OwnExtension", "dia.log", "dia.log"},
                    FileNameCase{"DotInAWindowsFolder", "C:\\a.b\\dia", "C:\\a.b\\dia.txt"},
                    FileNameCase{"DotInAPosixFolder", "/tmp/a.b/dia", "/tmp/a.b/dia.txt"},
                    FileNameCase{"LeadingDotIsNoExtension", "/tmp/.dia", "/tmp/.dia.txt"},
                    FileNameCase{"TrailingDot", "dia.", "dia.txt"}),
    [](const auto& info) { return info.param.name; });

// The choices come from faultChoices() itself, so a new one is covered with no change here. The
// blanks put round each offered text must not matter.
TEST(WindowTexts, EveryFaultChoiceTakesTheNumbersItOffers) {
  for (const FaultChoice& c : faultChoices()) {
    const FaultAnswer answer = faultFromChoice(c, std::string(" ") + c.offered + " ");
    EXPECT_TRUE(answer.fault.has_value()) << c.name << ": " << answer.error;
  }
}

// The first entry of faultChoices() must be the one that makes "drop:" faults: the expected
// message holds its prefix and what it asks for, so a new order of the choices fails here. The
// message quotes the whole fault, "drop:many", not just the "many" that was typed.
TEST(WindowTexts, AWrongAnswerSaysWhatWasAskedFor) {
  const FaultAnswer answer = faultFromChoice(faultChoices()[0], "many");
  EXPECT_FALSE(answer.fault);
  EXPECT_EQ(answer.error,
            "Falla no válida: «drop:many». Se pide: Tramas sin respuesta (N, * = siempre)");
}

TEST(WindowTexts, StatusNamesThePortTheHostsEndAndEachFault) {
  SessionSnapshot now;
  now.saveRule = SaveRule::manual;
  now.device = "/d/COM97";
  now.port = PortState::waiting;
  EXPECT_EQ(statusTexts(now).port, "Puerto no disponible, reintentando: /d/COM97");
  EXPECT_EQ(statusTexts(now).faults, "Fallas: ninguna");
  // With a file stored, changes under the manual rule read "cambios sin guardar"; without one the
  // row would add "(aún sin archivo)".
  now.memoryStored = true;

  now.port = PortState::open;
  now.hostPort = "/d/COM96";
  now.memoryDirty = true;
  // Each text must be one that parseFault accepts, since its result is dereferenced at once. The
  // order of arming is the order in the row, and a fault written without a count, "error0:#128",
  // is shown as "(siempre)".
  for (const char* written : {"drop:2", "error0:#128", "busy:0800:1"}) {
    std::string why;
    now.armedFaults.push_back(*parseFault(written, why));
  }
  const StatusTexts t = statusTexts(now);
  EXPECT_EQ(t.port, "Puerto abierto · host: /d/COM96");
  EXPECT_EQ(t.memory, "Memoria: cambios sin guardar");
  EXPECT_EQ(t.faults, "Fallas: sin respuesta (2), ERROR 0 a #128 (siempre), ocupada 0800 (1)");
}

// The memory's row tells the truth under every rule: "guardada" only when
// the file holds what the printer holds.
struct MemoryRowCase {
  const char* name;
  SaveRule rule;
  bool stored, dirty, damaged;
  // A reason in words, not a flag. It only picks the row: "ReadOnlyFolder" carries a whole
  // sentence about /p and expects a text that does not repeat it.
  const char* readOnly;
  const char* saveFailed;
  const char* row;
  // Expected of memoryTrouble: true where the memory was damaged, is read-only or could not be
  // saved, false for changes that are merely not saved yet, whatever the rule.
  bool trouble;
};

// gtest looks for PrintTo in the namespace of the type, so it has to stand beside MemoryRowCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const MemoryRowCase& c, std::ostream* os) {
  *os << c.name;
}

class MemoryRow : public testing::TestWithParam<MemoryRowCase> {};

TEST_P(MemoryRow, SaysWhatTheFileHolds) {
  const MemoryRowCase& c = GetParam();
  SessionSnapshot now;
  now.saveRule = c.rule;
  now.memoryStored = c.stored;
  now.memoryDirty = c.dirty;
  now.memoryDamaged = c.damaged;
  now.readOnly = c.readOnly;
  now.saveFailed = c.saveFailed;
  const StatusTexts t = statusTexts(now);
  EXPECT_EQ(t.memory, c.row);
  EXPECT_EQ(t.memoryTrouble, c.trouble);
}

// The rows also fix which condition wins. "ReadOnlyWithChanges" and "ASaveThatFailed" have the
// same rule, stored file and changes as "WrittenThroughWithinTheSecond", yet must not promise a
// save "en un momento". With no such condition the rule alone decides how the same changes are
// worded.
INSTANTIATE_TEST_SUITE_P(
    Rows, MemoryRow,
    testing::Values(MemoryRowCase{"WrittenThroughSaved", SaveRule::document, true, false, false, "",
                                  "", "Memoria: guardada", false},
                    MemoryRowCase{"WrittenThroughWithinTheSecond", SaveRule::document, true, true,
                                  false, "", "", "Memoria: por guardar (en un momento)", false},
                    MemoryRowCase{"WrittenThroughFreshFolder", SaveRule::document, false, false,
                                  false, "", "",
                                  "Memoria: aún sin archivo (el primer cambio lo crea)", false},
                    MemoryRowCase{"ManualFreshFolder", SaveRule::manual, false, false, false, "",
                                  "", "Memoria: aún sin archivo (Guardar lo crea)", false},
                    MemoryRowCase{"ManualFreshFolderChanged", SaveRule::manual, false, true, false,
                                  "", "", "Memoria: cambios sin guardar (aún sin archivo)", false},
                    MemoryRowCase{"ManualChanged", SaveRule::manual, true, true, false, "", "",
                                  "Memoria: cambios sin guardar", false},
                    MemoryRowCase{"ExitChanged", SaveRule::exit, true, true, false, "", "",
                                  "Memoria: cambios sin guardar (se guardan al salir)", false},
                    MemoryRowCase{"DamagedIsNeverSaved", SaveRule::document, true, false, true, "",
                                  "", "Memoria: dañada, no se leyó entera (se conservará aparte)",
                                  true},
                    MemoryRowCase{"ReadOnlyFolder", SaveRule::document, true, false, false,
                                  "the folder /p cannot be written (Read-only file system)", "",
                                  "Memoria: solo lectura, no se guarda nada", true},
                    MemoryRowCase{"ReadOnlyWithChanges", SaveRule::document, true, true, false,
                                  "/p/memoria.pf is read-only", "",
                                  "Memoria: solo lectura, cambios que no se guardarán", true},
                    MemoryRowCase{"ASaveThatFailed", SaveRule::document, true, true, false, "",
                                  "Cannot write file \"/p/memoria.pf\": No space left on device",
                                  "Memoria: no se pudo guardar", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Once `listening` is set, the port's states mean something else: waiting is then the normal time
// before a host connects, not a failed opening that is tried again. Device and hostPort hold the
// same address, and the text names it once.
TEST(WindowTexts, ATcpEndpointWaitsForItsHostRatherThanRetryingAPort) {
  SessionSnapshot now;
  now.device = now.hostPort = "127.0.0.1:7000";
  now.listening = true;
  now.port = PortState::waiting;
  EXPECT_EQ(statusTexts(now).port, "Esperando al host TCP en 127.0.0.1:7000");
  now.port = PortState::open;
  EXPECT_EQ(statusTexts(now).port, "Host TCP conectado en 127.0.0.1:7000");
}

// ---- Where the window opens ----------------------------------------------

struct PlaceCase {
  const char* name;
  // Written as left, top, width, height: {200, 117, 398, 666} has its right edge at 598 and its
  // bottom at 783.
  ScreenRect wanted, work;
  ScreenRect placed;
};

class WindowPlacement : public testing::TestWithParam<PlaceCase> {};

// The least size of these cases: 300 x 400.
TEST_P(WindowPlacement, WholeOnTheWorkArea) {
  const PlaceCase& c = GetParam();
  // 300 and 400 limit only how far a window is shrunk. One wanted at 250 x 300 stays that small,
  // but a work area of 320 x 240 turns 398 x 666 into 320 x 400: 320 is still above the least
  // width, 240 is below the least height.
  EXPECT_EQ(placeWindow(c.wanted, c.work, 300, 400), c.placed);
}

// The expected places follow from settling the size first and the position after it. A height of
// 999 fits in 1040, so the top goes up to 1040 - 999 = 41; a width of 400 in 1024 moves left to
// 624. The left monitor ends at 0, so the left edge is 0 - 398 = -398, and 900 is cut to 800. A
// left edge at 20, before a work area that starts at 60, moves to 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacement,
    testing::Values(
        PlaceCase{
            "AsDesignedWhenItFits", {200, 117, 398, 666}, {0, 0, 1920, 1040}, {200, 117, 398, 666}},
        // 150 % on 1366 x 768 with the task bar below: the bottom would be
        // at 1174; the whole height of the work area instead, from its top.
        PlaceCase{"TallerThanTheWorkAreaShrinksToIt",
                  {300, 175, 589, 999},
                  {0, 0, 1366, 728},
                  {300, 0, 589, 728}},
        // 150 % on 1920 x 1080: as tall as fits, moved up rather than shrunk.
        PlaceCase{"MovedUpWhenItFitsLower",
                  {300, 175, 589, 999},
                  {0, 0, 1920, 1040},
                  {300, 41, 589, 999}},
        PlaceCase{"MovedLeftOffTheRightEdge",
                  {900, 100, 400, 500},
                  {0, 0, 1024, 768},
                  {624, 100, 400, 500}},
        // A task bar at the top or left: the work area does not start at 0.
        PlaceCase{
            "BelowATaskBarOnTop", {200, 10, 398, 666}, {0, 40, 1366, 728}, {200, 40, 398, 666}},
        PlaceCase{"RightOfATaskBarOnTheLeft",
                  {20, 117, 398, 600},
                  {60, 0, 1306, 768},
                  {60, 117, 398, 600}},
        // A monitor left of the main one has negative coordinates.
        PlaceCase{"OnAMonitorLeftOfTheMainOne",
                  {-300, 117, 398, 900},
                  {-1280, 0, 1280, 800},
                  {-398, 0, 398, 800}},
        // Never smaller than the least size, its top left on the work area.
        PlaceCase{"AWorkAreaSmallerThanTheLeastSize",
                  {200, 117, 398, 666},
                  {0, 0, 320, 240},
                  {0, 0, 320, 400}},
        PlaceCase{"NeverGrown", {200, 117, 250, 300}, {0, 0, 1024, 768}, {200, 117, 250, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

// The right-hand sides are plain figures, so a change to one of the layout's constants fails here
// until the sum is brought into line. They give a status area 66 high in a window of 634, with
// texts 366 wide.
TEST(WindowLayout, TheStatusAreaHasAWholeRowForEachOfItsTexts) {
  using namespace window_layout;
  EXPECT_EQ(kHeight, 527 + 41 + kStatusHeight);
  EXPECT_EQ(kStatusHeight, 4 * 15 + 6);
  EXPECT_EQ(kStatusTextWidth, 382 - 16);
}

// ---- What the port's set-up says ------------------------------------------

TEST(SetupTexts, AMissingToolSaysWhereTheDriverComesFromAndWhatToDo) {
  const std::string tool = "C:\\com0com\\setupc.exe";
  const std::string window = setupMissingText(SetupStep::pair, tool, SetupAudience::window);
  EXPECT_TRUE(window.starts_with("No existe: C:\\com0com\\setupc.exe\n\n")) << window;
  for (const char* said :
       {"sourceforge.net/projects/com0com", "Instalar Puerto", "administrador"}) {
    // The loop checks phrases and not the whole text, so the wording around them may change; the
    // message names the phrase that is absent.
    EXPECT_NE(window.find(said), std::string::npos) << said << " not in " << window;
  }
  // A console has no buttons: the one command that installs the driver, in
  // the console's language.
  for (const SetupAudience console :
       {SetupAudience::consoleEnglish, SetupAudience::consoleSpanish}) {
    const std::string text = setupMissingText(SetupStep::pair, tool, console);
    for (const char* said :
         {"C:\\com0com\\setupc.exe", "sourceforge.net/projects/com0com",
          "setup_com0com_W7_x64_signed.exe /S /D=C:\\com0com", "krvsim-cli --create-pair"}) {
      EXPECT_NE(text.find(said), std::string::npos) << said << " not in " << text;
    }
    // "Instalar Puerto" is a button of the window and "pulse" tells the reader to press one;
    // neither may get into a console text, in either language.
    EXPECT_EQ(text.find("Instalar Puerto"), std::string::npos) << text;
    EXPECT_EQ(text.find("pulse"), std::string::npos) << text;
  }
  EXPECT_NE(setupMissingText(SetupStep::pair, tool, SetupAudience::consoleSpanish)
                .find("como administrador"),
            std::string::npos);
  EXPECT_NE(setupMissingText(SetupStep::pair, tool, SetupAudience::consoleEnglish)
                .find("as administrator"),
            std::string::npos);
  // The installer is looked for in the program's folder, named back.
  const std::string installer = setupMissingText(
      SetupStep::driver, "C:\\Sim\\setup_com0com_W7_x64_signed.exe", SetupAudience::window);
  EXPECT_TRUE(installer.starts_with("No existe: C:\\Sim\\setup_com0com_W7_x64_signed.exe\n\n"));
  // The folder named is the one in the path passed in, with its last backslash kept.
  EXPECT_NE(installer.find("en C:\\Sim\\ (la carpeta de krvsim)"), std::string::npos) << installer;
}

struct EndedCase {
  const char* name;
  SetupStep step;
  SetupOutcome end;
  SetupAudience audience;
  const char* said;
};

class SetupEnded : public testing::TestWithParam<EndedCase> {};

// Both steps are given the path of setupc.exe. When the program fails, the window's first line
// shows just the file name for the pair and "el instalador" for the driver, and the full path
// follows on the next line.
TEST_P(SetupEnded, SaysHowTheProgramEnded) {
  const EndedCase& c = GetParam();
  EXPECT_EQ(setupEndedText(c.step, "C:\\com0com\\setupc.exe", c.end, c.audience), c.said);
}

using Kind = SetupOutcome::Kind;
// A small status is written in decimal alone; 3221225477 gets its hexadecimal form too: 0xC0000000
// is 3221225472, and 5 more make 0xC0000005. It does not fit in a signed 32-bit integer. The
// console's texts are a single line with no full stop, unlike the window's.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupEnded,
    testing::Values(
        // In the window, a first line for the status area, then the rest.
        EndedCase{"PairDone",
                  SetupStep::pair,
                  {Kind::done, 0, {}},
                  SetupAudience::window,
                  "Crear Puerto: par COM97/COM96 creado\nLa impresora abre COM97 en cuanto "
                  "exista; el host usa COM96."},
        EndedCase{"PairFailedWithItsStatus",
                  SetupStep::pair,
                  {Kind::failed, 3, {}},
                  SetupAudience::window,
                  "Crear Puerto: setupc.exe falló (estado 3)\nC:\\com0com\\setupc.exe terminó "
                  "con el estado 3: el par no se creó."},
        EndedCase{"AnNtStatusAlsoInHexadecimal",
                  SetupStep::driver,
                  {Kind::failed, 3221225477, {}},
                  SetupAudience::window,
                  "Instalar Puerto: el instalador falló (estado 3221225477 (0xC0000005))\n"
                  "C:\\com0com\\setupc.exe terminó con el estado 3221225477 (0xC0000005): el "
                  "controlador no se instaló."},
        EndedCase{"NotStartedWithTheSystemsReason",
                  SetupStep::pair,
                  {Kind::notStarted, 0, "Acceso denegado"},
                  SetupAudience::window,
                  "Crear Puerto: no se pudo ejecutar setupc.exe\nC:\\com0com\\setupc.exe: "
                  "Acceso denegado"},
        EndedCase{"DriverDone",
                  SetupStep::driver,
                  {Kind::done, 0, {}},
                  SetupAudience::window,
                  "Instalar Puerto: controlador instalado\nAhora pulse Crear Puerto."},
        EndedCase{"ConsoleFailed",
                  SetupStep::pair,
                  {Kind::failed, 3, {}},
                  SetupAudience::consoleEnglish,
                  "C:\\com0com\\setupc.exe ended with exit status 3: the pair was not made"},
        EndedCase{"ConsoleNotStarted",
                  SetupStep::pair,
                  {Kind::notStarted, 0, "Access is denied"},
                  SetupAudience::consoleEnglish,
                  "cannot start C:\\com0com\\setupc.exe: Access is denied"},
        EndedCase{"SpanishConsoleFailed",
                  SetupStep::pair,
                  {Kind::failed, 3, {}},
                  SetupAudience::consoleSpanish,
                  "C:\\com0com\\setupc.exe terminó con el estado 3: el par no se creó"},
        EndedCase{"AbandonedSaysNothing",
                  SetupStep::pair,
                  {Kind::abandoned, 0, {}},
                  SetupAudience::window,
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowTexts, FiscalMemoryRowsShowAmountsWithTheDecimalSeparator) {
  FiscalMemory tables;
  tables.invoiceTotals[0] = 123456;  // exempt, in centimos
  tables.counters[7] = 1;            // an invoice is open
  const std::vector<MemorySection> rows = fiscalMemoryRows(tables, ",");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].rows[0].value, "1: factura abierta");
  EXPECT_EQ(rows[2].title, "Totales del día: facturas");
  EXPECT_EQ(rows[2].rows[0].label, "Exento");
  // The place of the separator is checked, not the amount: 123456 centimos are 1234,56, with the
  // comma third from the end. find gives the first comma, so one used between thousands would fail
  // here too.
  EXPECT_EQ(rows[2].rows[0].value.find(','), rows[2].rows[0].value.size() - 3);
}

// The count the general status answers in its seventh field, beside the
// numbers it comes from: the same computation, a rollover included.
TEST(WindowTexts, FiscalMemoryRowsCountNonFiscalDocumentsSinceTheZReport) {
  FiscalMemory tables;
  tables.counters[CounterSlot::lastNonFiscalNo] = 2;
  // The numbering goes from 9999999999 to 1 and leaves 0 out. Plain subtraction would fall below
  // zero, and adding 10000000000 to it would give 4, one too many; the count must be 3.
  tables.counters[CounterSlot::nonFiscalNoAtZ] = 9'999'999'998;  // 9999999999, 1, 2 since
  const std::vector<MemorySection> rows = fiscalMemoryRows(tables, ",");
  ASSERT_FALSE(rows.empty());
  const auto& counters = rows[0].rows;
  ASSERT_GE(counters.size(), 4u);
  EXPECT_EQ(rows[0].title, "Contadores");
  EXPECT_EQ(counters[2].label, "Último documento no fiscal");
  EXPECT_EQ(counters[2].value, "0000000002");
  EXPECT_EQ(counters[3].label, "No fiscales desde el último reporte Z");
  EXPECT_EQ(counters[3].value, "3");
}

}  // namespace
}  // namespace krv
