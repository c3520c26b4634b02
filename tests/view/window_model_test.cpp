// What every window shows and how it reacts, on a fake session and a fixed
// clock, without a window.
#include "view/window_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/text_file.h"
#include "text/window_words.h"

namespace krv {
namespace {

// Records commands instead of carrying them out, and answers snapshot() with whatever the test put
// in `now`. No command changes `now`, so a test decides itself when the session has caught up with
// a request, by setting the field.
struct FakeSession : SessionCommands {
  void save() override { ++saves; }
  void saveAtEnd() override { ++savesAtEnd; }
  void setDebug(bool on) override { debugSet.push_back(on); }
  void addFault(Fault fault) override { faults.push_back(std::move(fault)); }
  void clearFaults() override { ++clears; }
  void createPair() override { ++pairs; }
  void installDriver(std::filesystem::path programDir) override {
    driverFolders.push_back(std::move(programDir));
  }
  SessionSnapshot snapshot() const override { return now; }

  SessionSnapshot now;
  int saves = 0, savesAtEnd = 0, clears = 0, pairs = 0;
  std::vector<std::filesystem::path> driverFolders;
  // Keeps the values in the order they were sent, so a test can tell a single request from a
  // repeated one.
  std::vector<bool> debugSet;
  std::vector<Fault> faults;
};

// `written` must be a valid fault: the parsed result is dereferenced unchecked, and the reason for
// a refusal is dropped.
Fault fault(const char* written) {
  std::string why;
  return *parseFault(written, why);
}

class WindowModelTest : public testing::Test {
 protected:
  FakeSession session;
  test::FixedClock clock;  // 14:32:07
  std::ostringstream console;
  // Declared last because it is built from the three members above. It goes on using them
  // afterwards: a test changes the clock or `session.now` and the model's next answer follows.
  WindowModel model{session, clock, console};
};

// ---- What the status area and the menu show for a snapshot ----------------

struct RowsCase {
  const char* name;
  // Edits a snapshot that already has its device set, so a case states just what differs from an
  // idle session. Being a plain function pointer, it takes lambdas without captures only.
  void (*setUp)(SessionSnapshot&);
  const char* clearFaults;
  bool clearEnabled;
  const char* portDetail;
  bool memoryColoured;
};

class WindowModelRows : public WindowModelTest, public testing::WithParamInterface<RowsCase> {};

TEST_P(WindowModelRows, FollowTheSnapshot) {
  const RowsCase& c = GetParam();
  session.now.device = "/d/COM97";
  c.setUp(session.now);
  // Has to follow setUp, so that the model takes in the snapshot as the case left it.
  model.refresh();
  EXPECT_EQ(model.clearFaultsText(), c.clearFaults);
  EXPECT_EQ(model.clearFaultsEnabled(), c.clearEnabled);
  EXPECT_EQ(model.portDetail(), c.portDetail);
  EXPECT_EQ(model.memoryColour().has_value(), c.memoryColoured);
  if (c.memoryColoured) {
    EXPECT_EQ(*model.memoryColour(), WindowModel::kUnsavedColour);
  }
  // The rows are the session's own texts, whatever the case.
  EXPECT_EQ(model.portRow(), statusTexts(session.now).port);
  EXPECT_EQ(model.faultsRow(), statusTexts(session.now).faults);
}

// The number in the menu text is how many faults are armed, not the count written inside one:
// "drop:2" alone gives (1), and the three different faults give (3). With none armed the number
// disappears and the item is disabled. The port detail gains its second line when hostPort is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowModelRows,
    testing::Values(
        RowsCase{"NothingArmedLeavesClearDisabled", [](SessionSnapshot&) {}, "Quitar fallas", false,
                 "Puerto de la impresora: /d/COM97", false},
        RowsCase{"OneFaultIsCounted", [](SessionSnapshot& s) { s.armedFaults = {fault("drop:2")}; },
                 "Quitar fallas (1)", true, "Puerto de la impresora: /d/COM97", false},
        RowsCase{"EveryArmedFaultIsCounted",
                 [](SessionSnapshot& s) {
                   s.armedFaults = {fault("drop:*"), fault("checksum"), fault("busy:0800:1")};
                 },
                 "Quitar fallas (3)", true, "Puerto de la impresora: /d/COM97", false},
        RowsCase{"DetailNamesTheHostsEndToo", [](SessionSnapshot& s) { s.hostPort = "/d/COM96"; },
                 "Quitar fallas", false,
                 "Puerto de la impresora: /d/COM97\nPuerto del host: /d/COM96", false},
        RowsCase{"UnsavedMemoryIsColoured", [](SessionSnapshot& s) { s.memoryDirty = true; },
                 "Quitar fallas", false, "Puerto de la impresora: /d/COM97", true}),
    [](const auto& info) { return info.param.name; });

// ---- What the session says ----------------------------------------------

struct SaidCase {
  const char* name;
  SessionEvent event;
  // The whole text, as the console hears it and as the box shows it when there is one. It may have
  // several lines.
  const char* text;
  // The status row has room for one line, with the time in front. For the missing port that is the
  // second line of the text, the one that names the device and the cause.
  const char* row;
  bool error;
  WindowModel::Notice::Box box;
  bool untilPortOpens;
};

class WindowModelSaid : public WindowModelTest, public testing::WithParamInterface<SaidCase> {};

// said() returns a description of the box instead of opening it, which is what lets these cases
// run without a window. The row, its colour and the console are already updated when it returns.
TEST_P(WindowModelSaid, GoesToTheLastRowTheConsoleAndItsBox) {
  const SaidCase& c = GetParam();
  const WindowModel::Notice notice = model.said(c.event);
  EXPECT_EQ(model.lastRow(), c.row);
  EXPECT_EQ(model.lastColour().has_value(), c.error);
  EXPECT_EQ(notice.box, c.box);
  EXPECT_EQ(notice.untilPortOpens, c.untilPortOpens);
  // With no box to open, the notice's text is left unchecked; the console comparison below still
  // covers the words.
  if (c.box != WindowModel::Notice::Box::none) {
    EXPECT_EQ(notice.text, c.text);
  }
  // The console hears the whole text, every line of it.
  EXPECT_EQ(console.str(), std::string(c.text) + "\n");
}

using What = SessionEvent::What;

// The name of the kept file sits inside the event's note, so it is filled in after the event is
// built, where the other cases manage with a brace list.
SessionEvent keptAside(std::string file, std::string kept) {
  SessionEvent saved{What::saved, std::move(file)};
  saved.note.keptDamagedAs = std::move(kept);
  return saved;
}

// The failures are given as error codes or as a kind, and the expected texts show them put into
// Spanish words: ENOSPC ends in "no queda espacio en el dispositivo". For a folder in use, the
// "32" in the failure becomes the process number in the sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowModelSaid,
    testing::Values(
        SaidCase{"SavedIsNewsOnTheRow", keptAside("/d/memoria.pf", "/d/memoria.pf.damaged-1"),
                 "Memoria fiscal guardada en /d/memoria.pf (se conservó el archivo dañado como "
                 "/d/memoria.pf.damaged-1)",
                 "14:32:07 Memoria fiscal guardada en /d/memoria.pf (se conservó el archivo "
                 "dañado como /d/memoria.pf.damaged-1)",
                 false, WindowModel::Notice::Box::none, false},
        SaidCase{"NoPortKeepsTheWindowsOwnWordsAndOpensAMessageUntilItOpens",
                 {What::noPort, "/d/COM97", {}, Failure::system(ENOENT)},
                 "Puerto no definido: Ejecute Instalar Puerto y luego crear puerto\n"
                 "/d/COM97: no existe el archivo o la carpeta",
                 "14:32:07 /d/COM97: no existe el archivo o la carpeta",
                 true,
                 WindowModel::Notice::Box::message,
                 true},
        SaidCase{"AFailureIsAnErrorInSpanishWithAnErrorBox",
                 {What::saveFailed, "/d/memoria.pf", {}, Failure::system(ENOSPC)},
                 "No se pudo guardar la memoria fiscal: no queda espacio en el dispositivo",
                 "14:32:07 No se pudo guardar la memoria fiscal: no queda espacio en el "
                 "dispositivo",
                 true,
                 WindowModel::Notice::Box::error,
                 false},
        SaidCase{"AFolderInUseIsSaidInSpanish",
                 {What::folderRefused, "/d", {}, Failure{Failure::Kind::inUse, {}, "32"}},
                 "La carpeta /d está en uso por el proceso 32",
                 "14:32:07 La carpeta /d está en uso por el proceso 32",
                 true,
                 WindowModel::Notice::Box::error,
                 false}),
    [](const auto& info) { return info.param.name; });

// Hour and second change while the minute stays, so 14:32:07 becomes 09:32:00. The expected row
// also shows that numbers are padded to two digits and that "dos" has replaced "uno".
TEST_F(WindowModelTest, TheRowsTimeIsTheClocksAtTheMomentItWasSaid) {
  model.say("uno");
  clock.time.hour = 9;
  clock.time.second = 0;
  model.say("dos");
  EXPECT_EQ(model.lastRow(), "09:32:00 dos");
}

// ---- The debug box ------------------------------------------------------

TEST_F(WindowModelTest, DebugBoxShowsAClickUntilTheSessionCatchesUpThenFollowsIt) {
  model.refresh();
  EXPECT_FALSE(model.debugChecked());

  // The request reaches the session at once, but `session.now.debug` stays false until the test
  // sets it. Without remembering the click, the next refresh would clear the box under the user's
  // hand.
  model.debugClicked(true);
  EXPECT_EQ(session.debugSet, std::vector<bool>{true});
  model.refresh();  // the session has not taken it yet
  EXPECT_TRUE(model.debugChecked());
  session.now.debug = true;
  model.refresh();
  EXPECT_TRUE(model.debugChecked());

  // The control channel switches it off: the box follows.
  session.now.debug = false;
  // No click is waiting for an answer here, so the snapshot decides.
  model.refresh();
  EXPECT_FALSE(model.debugChecked());

  // On and off again before the session took either: the box keeps the
  // last click through the session's passing "on".
  model.debugClicked(true);
  // Two requests are now on their way. The "on" that follows answers the first and must not tick
  // the box again; the "off" after it answers the second. From then on a new "on" can only have
  // come from elsewhere, and the box follows it.
  model.debugClicked(false);
  session.now.debug = true;
  model.refresh();
  EXPECT_FALSE(model.debugChecked());
  session.now.debug = false;
  model.refresh();
  session.now.debug = true;  // the control channel again
  model.refresh();
  EXPECT_TRUE(model.debugChecked());
}

// ---- The user's actions --------------------------------------------------

TEST_F(WindowModelTest, AFaultFromTheMenuGoesToTheSessionAWrongOneIsSaid) {
  // Choice 0 is the dropped reply. The typed text is joined to its keyword and the spaces around
  // it do not matter, so " 2 " arms a drop with 2 remaining.
  EXPECT_EQ(model.addFault(0, " 2 ").box, WindowModel::Notice::Box::none);
  ASSERT_EQ(session.faults.size(), 1u);
  EXPECT_EQ(session.faults[0].kind, Fault::Kind::drop);
  EXPECT_EQ(session.faults[0].remaining, 2);

  // A refused entry is quoted as it was put together, "drop:many", followed by the label of the
  // choice to say what is wanted. The list of armed faults must stay at one.
  const WindowModel::Notice wrong = model.addFault(0, "many");
  EXPECT_EQ(wrong.box, WindowModel::Notice::Box::error);
  EXPECT_EQ(wrong.text,
            "Falla no válida: «drop:many». Se pide: Tramas sin respuesta (N, * = siempre)");
  EXPECT_EQ(model.lastRow(), "14:32:07 " + wrong.text);
  EXPECT_EQ(session.faults.size(), 1u);
  // A choice the menu does not have does nothing.
  EXPECT_EQ(model.addFault(faultChoices().size(), "1").box, WindowModel::Notice::Box::none);
  EXPECT_EQ(session.faults.size(), 1u);
}

TEST_F(WindowModelTest, TheJournalIsSavedWholeUnderTheNameTypedOrNotAtAll) {
  // The random number keeps runs at the same time out of each other's folder; the final count of
  // files relies on nobody else writing there.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("krv-window-model-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string typed = (dir / "dia").string();

  // The text has no line end after TOTAL and the name has no extension. The save adds both: the
  // file is "dia.txt" and its last line is ended like the first.
  EXPECT_EQ(model.saveJournal(typed, "Simulador KRV\nTOTAL").box, WindowModel::Notice::Box::none);
  EXPECT_EQ(model.lastRow(), "14:32:07 Journal guardado en " + typed + ".txt");
  std::string saved;
  {
    // Binary mode keeps the line ends as they are stored, for the comparison with
    // textFileLineEnd(). The inner block closes the file before the folder is removed, which
    // Windows can refuse while it is open.
    std::ifstream in(typed + ".txt", std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string end(textFileLineEnd());
  EXPECT_EQ(saved, "Simulador KRV" + end + "TOTAL" + end);

  // The folder "no" was not created, so the file cannot be written there.
  const std::string missing = (dir / "no" / "dia").string();
  const WindowModel::Notice failed = model.saveJournal(missing, "x");
  EXPECT_EQ(failed.box, WindowModel::Notice::Box::error);
  // rfind with position 0 tests for a prefix. The reason after the colon depends on the system, so
  // it is left out of the comparison.
  EXPECT_EQ(failed.text.rfind("No se pudo guardar " + missing + ".txt: ", 0), 0u) << failed.text;
  EXPECT_TRUE(model.lastColour().has_value());
  // Nothing left behind in the folder but the first save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

TEST_F(WindowModelTest, ButtonsAndMenuItemsReachTheSession) {
  model.save();
  model.createPair();
  model.installDriver("C:\\Sim");
  model.clearFaults();
  EXPECT_EQ(session.saves, 1);
  EXPECT_EQ(session.pairs, 1);
  EXPECT_EQ(session.driverFolders, std::vector<std::filesystem::path>{"C:\\Sim"});
  EXPECT_EQ(session.clears, 1);
}

// ---- Start and end -------------------------------------------------------

TEST_F(WindowModelTest, StartedNamesTheHostsEndOnTheConsoleAsTheCommandLineDoes) {
  // With no host port there is nothing to name and the console stays empty. The second call finds
  // the new port without a refresh() in between.
  model.started();
  EXPECT_EQ(console.str(), "");
  session.now.hostPort = "/d/COM96";
  model.started();
  EXPECT_EQ(console.str(), "host port: /d/COM96\n");
}

// One way of closing: what the session holds, who ends it, what the user answers and what must
// come of it. `answer` doubles as the expectation that a question is asked, so it must be empty in
// the cases that close unasked.
struct ClosingCase {
  const char* name;
  SaveRule rule;
  bool dirty;
  bool readOnly;
  bool endedFromOutside;
  // The answer to the question before closing; none: no question is asked.
  std::optional<WindowModel::CloseAnswer> answer;
  bool closes;
  bool savesAtEnd;
  bool warns;  // "Cerrado con cambios sin guardar..." (or read-only) last
};

void PrintTo(const ClosingCase& c, std::ostream* os) {
  *os << c.name;
}

// Stands apart from the WindowModelTest fixture, so the test body builds its own session, clock,
// console and model.
class WindowModelClosing : public testing::TestWithParam<ClosingCase> {};

TEST_P(WindowModelClosing, AsksOnlyWhenChangesWouldBeLostAndSaysWhatIsLost) {
  const ClosingCase& c = GetParam();
  FakeSession session;
  test::FixedClock clock;
  std::ostringstream console;
  WindowModel model(session, clock, console);
  session.now.saveRule = c.rule;
  session.now.memoryDirty = c.dirty;
  if (c.readOnly) session.now.readOnly = "the folder /p cannot be written (Read-only file system)";
  // Must come before closeQuestion(): an end from outside leaves nobody to answer, and it
  // suppresses the question.
  if (c.endedFromOutside) model.ending();
  const std::optional<std::string> question = model.closeQuestion();
  ASSERT_EQ(question.has_value(), c.answer.has_value());
  bool closes = true;
  if (question) {
    EXPECT_EQ(*question, "¿Guardar los cambios en la memoria fiscal?");
    // False means the user cancelled: the window stays open and closing() must not run.
    closes = model.closeAnswered(*c.answer);
  }
  EXPECT_EQ(closes, c.closes);
  if (closes) model.closing();
  // Checked after both closeAnswered() and closing(), so it holds whichever of them asks for the
  // save, and it also catches a save asked for twice.
  EXPECT_EQ(session.savesAtEnd, c.savesAtEnd ? 1 : 0);
  EXPECT_EQ(console.str().rfind("Cerrado", 0) == 0, c.warns) << console.str();
  EXPECT_EQ(model.lastColour().has_value(), c.warns);
}

using Answer = WindowModel::CloseAnswer;
// In these cases the question comes up when the rule is manual, memory has changes, the session
// can write and the user is the one closing. Changes then lost, by answering no, by an end from
// outside or by a read-only session, are reported on the console. The document and exit rules
// close without question, warning or a saveAtEnd() from the model.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowModelClosing,
    testing::Values(ClosingCase{"ManualAnsweredYesSavesAtTheEnd", SaveRule::manual, true, false,
                                false, Answer::save, true, true, false},
                    ClosingCase{"ManualAnsweredNoSaysWhatIsLost", SaveRule::manual, true, false,
                                false, Answer::discard, true, false, true},
                    ClosingCase{"ManualCancelledStaysOpen", SaveRule::manual, true, false, false,
                                Answer::cancel, false, false, false},
                    ClosingCase{"ManualWithNothingToSaveClosesUnasked", SaveRule::manual, false,
                                false, false, std::nullopt, true, false, false},
                    ClosingCase{"ManualEndedFromOutsideClosesUnasked", SaveRule::manual, true,
                                false, true, std::nullopt, true, false, true},
                    // The session stores what the last second changed as it ends.
                    ClosingCase{"WrittenThroughClosesUnasked", SaveRule::document, true, false,
                                false, std::nullopt, true, false, false},
                    ClosingCase{"SavedOnExitClosesUnasked", SaveRule::exit, true, false, false,
                                std::nullopt, true, false, false},
                    ClosingCase{"ReadOnlyNeverAsksButSaysWhatIsLost", SaveRule::manual, true, true,
                                false, std::nullopt, true, false, true}),
    [](const auto& info) { return info.param.name; });

// The journal line is taken from the queue but not printed, while the event appears with its full
// text and no time in front. Failures met while the session ends are thus still heard once no
// window can show them.
TEST_F(WindowModelTest, AfterTheWindowMessagesGoToTheConsoleOnly) {
  WindowQueue queue;
  queue.journalLine("FACTURA");
  queue.event({SessionEvent::What::saveFailed, "/d/memoria.pf", {}, Failure::system(ENOSPC)});
  model.drainToConsole(queue);
  EXPECT_EQ(console.str(),
            "No se pudo guardar la memoria fiscal: no queda espacio en el dispositivo\n");
}

}  // namespace
}  // namespace krv
