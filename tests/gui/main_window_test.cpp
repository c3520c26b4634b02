/*
 * Drives the real main window with a live session behind it, from start to close, and checks both
 * what the user sees and what the host receives. A test usually calls start(), which can first
 * bring up a pty pair with a ReplyHost on its far end; it then sends frames through the host,
 * works the window through control() and choose(), and reads the outcome from the pane, the status
 * area, snapshot() and the recorded boxes. The session does not run in step with the window, so
 * results are waited for with QTRY_ macros or spinUntil().
 */
#include "app/main_window.h"

#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/find_bar.h"
#include "app/fiscal_memory_view.h"
#include "app/window_front.h"
#include "engine/state.h"
#include "link/framer.h"
#include "platform/port_pair.h"
#include "support.h"
#include "text/window_words.h"
#include "view/window_layout.h"

using namespace krv;
using namespace krv::test;

namespace {

const QString kNoPort =
    QStringLiteral("Puerto no definido: Ejecute Instalar Puerto y luego crear puerto");

// The command lines of other live processes working in `dir` or naming
// it (a pair's socat does one or the other).
QStringList processesIn(const QString& dir) {
  QStringList found;
  // `dir` has to exist: canonicalFilePath() is empty for a missing path, and would then equal the
  // empty target of a cwd link that cannot be read. The canonical form is needed because the
  // kernel reports a working directory with its symbolic links resolved.
  const QString canonical = QFileInfo(dir).canonicalFilePath();
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // toInt() gives 0 for names such as "self" or "meminfo", which leaves only the numbered
    // process folders; the test's own process is passed over as well.
    if (!pid.toInt() || pid.toLongLong() == QCoreApplication::applicationPid()) continue;
    QFile cmdline("/proc/" + pid + "/cmdline");
    // A process may end between the listing and this open; it is then simply not counted.
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    // The kernel separates the arguments with NUL bytes. As spaces they make one readable line for
    // a failure message.
    const QString line = QString::fromLocal8Bit(cmdline.readAll()).replace(QChar(0), ' ');
    const QString cwd = QFileInfo("/proc/" + pid + "/cwd").symLinkTarget();
    if (line.contains(dir) || cwd == canonical || cwd == dir) found << line;
  }
  return found;
}

QString paneText(MainWindow& w) {
  return w.journal().text();
}

// The 68 lines of a memory file, with `value` in slot `slot` of docTotals'
// neighbour tables; every other slot zero.
QByteArray memoryFile(int line, const QByteArray& value) {
  QByteArray out;
  // `line` counts from 0 and the last line is ended too: memoryFile(2, "41") gives "0", "0", "41"
  // and then 65 more zeros, each followed by CR LF.
  for (int i = 0; i < 68; ++i) out += (i == line ? value : QByteArray("0")) + "\r\n";
  return out;
}

}  // namespace

// Qt Test uses one object of this class for all the tests, so whatever a test changes in the
// fields stays until init() or cleanup() puts it back.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test and before each row of a data-driven one. A new folder means no memory
  // file and no ports from the test before, and a new notifier means no old boxes, questions or
  // prepared answers.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    notifier_ = RecordingNotifier{};
    rule_ = SaveRule::document;
  }
  void cleanup() {
    // The rig goes first, since its session still works with the port and the folder; the host and
    // the pair follow, and the folder is removed last, when nothing uses it any more.
    rig_.reset();
    host_.reset();
    pair_.reset();
    dir_.reset();
  }

  void controlsAsDesigned();
  void startWithoutPortSaysSoBeforeTheWindow();
  void startWithMemoryFile_data();
  void startWithMemoryFile();
  void saveWritesTheMemoryFile();
  void failedSaveSaysWhyAndChangesNothing();
  void paneShowsWindows1252AndControlBytes();
  void localeChangeReachesTheJournal();
  void frameFromTheHostIsAnsweredAndPrinted();
  void debugSwitchTracesFrames();
  void frameShortOfFieldsIsAnswered();
  void burstWhilePrintingIsAnsweredInOrder();
  void creaportMakesThePairAndOpensIt();
  void instalaportSaysWhereSocatIs();
  void journalMenuCopiesAndSavesTheRollAsUtf8();
  void faultMenuInjectsWhatTheHostThenSees();
  void faultMenuRefusesAWrongAnswerAndACancel();
  void anErrorOnScreenDoesNotHoldTheLine();
  void statusAreaFollowsThePrinter();
  void statusTextsReadWholeAtTheDesignedSize();
  void closingWithUnsavedChangesSaysSoLast();
  void closingInManualModeAsksFirst_data();
  void closingInManualModeAsksFirst();
  void writtenThroughTheStatusAreaSaysSaved();
  void aMemoryThatIsNoFileIsRefusedInABox();
  void findKeysSearchTheRoll();
  void dialogButtonsSpeakSpanish();
  void fiscalMemoryViewFollowsTheDocument();

 private:
  // Builds and starts everything a test needs and returns the window. Set `rule_`, and write a
  // memory file if one is wanted, before the call: both are taken up while the session starts. A
  // null `notifier` means the recording one, whose boxes the tests read.
  MainWindow& start(bool withPair, const RegionalSettings* regional = nullptr,
                    Notifier* notifier = nullptr) {
    if (withPair) {
      // The pair must be running before the session starts, or the session would find no port and
      // put up its message. The host's end exists only once the pair is up, so `host_` comes after
      // it.
      pair_ = std::make_unique<Pair>(dir_->path().toStdString());
      // qFatal() rather than QVERIFY: the Qt macro returns without a value, which a function that
      // returns a reference cannot do. It ends the whole run, not just this test.
      if (!pair_->start()) qFatal("the pty pair did not start");
      host_ = std::make_unique<ReplyHost>(QString::fromStdString(pair_->hostEnd().string()));
    }
    SessionOptions options;
    options.dir = dir_->path().toStdString();
    options.save = rule_;
    rig_ = std::make_unique<WindowRig>(std::move(options), notifier ? *notifier : notifier_,
                                       &clock_, regional);
    if (rig_->start() != 0) qFatal("the session did not start");
    return rig_->window();
  }
  SessionSnapshot snapshot() { return rig_->snapshot(); }
  // The pane once the lines printed so far have reached it: the reply may
  // leave before the window has taken the last lines.
  QString paneWith(const QString& text) {
    // The result of the wait is left aside on purpose: if the text never comes, the caller gets
    // the pane as it is and can show it in its failure message.
    spinUntil([&] { return paneText(rig_->window()).contains(text); });
    return paneText(rig_->window());
  }
  template <typename T>
  T* control(const char* name) {
    // Looks a control up by object name and type together; the name is case-sensitive, and a null
    // pointer comes back if either does not match.
    return rig_->window().findChild<T*>(QString::fromLatin1(name));
  }
  // Triggers an action of the journal pane's menu as a click would.
  bool choose(const char* name) {
    auto* action = rig_->window().journalMenu().findChild<QAction*>(QString::fromLatin1(name));
    // False tells the test that the menu has no action of that name. True says only that it was
    // triggered: faults are taken up by the session later, so armed() or a QTRY_ check has to
    // follow.
    if (!action) return false;
    action->trigger();
    return true;
  }
  QString clearFaultsText() {
    // The entry's count is read after the menu's own signal, sent by hand, so the label can be
    // checked without popping the menu up.
    emit rig_->window().journalMenu().aboutToShow();
    return rig_->window().journalMenu().findChild<QAction*>(QStringLiteral("clearFaults"))->text();
  }
  // Waits until the session has taken the faults asked for.
  bool armed(std::size_t n) {
    // The number has to match exactly, so armed(0) also serves to see that a spent or cleared
    // fault has left the list. After five seconds it gives up and returns false.
    return spinUntil([&] { return snapshot().armedFaults.size() == n; }, 5000);
  }

  // Members are destroyed in reverse order of declaration, which is the order cleanup() uses: rig,
  // host, pair and, last of them, the folder. Keep it when adding fields.
  std::unique_ptr<QTemporaryDir> dir_;
  // Copied into the session's options by start(); a change made after that does not reach the
  // running session.
  SaveRule rule_ = SaveRule::document;
  RecordingNotifier notifier_;
  FixedClock clock_;
  std::unique_ptr<Pair> pair_;
  std::unique_ptr<ReplyHost> host_;
  std::unique_ptr<WindowRig> rig_;
};

void MainWindowTest::controlsAsDesigned() {
  MainWindow& w = start(false);
  QCOMPARE(w.windowTitle(), QStringLiteral("SIM KRV 0.9"));
  QVERIFY(!w.windowIcon().pixmap(32).isNull());
  auto* status = control<QWidget>("status");
  QVERIFY(status->height() > 0);
  // The status area's height is not a fixed number, so it is added to the designed part: 527 of
  // pane and 41 of button strip make 568.
  QCOMPARE(w.size(), QSize(382, 568 + status->height()));

  struct Expected {
    const char* name;
    const char* text;
    QRect geometry;
  };
  const Expected buttons[] = {
      {"Guardar", "Guardar", {80, 8, 57, 25}},
      {"creaport", "Crear Puerto", {208, 8, 73, 25}},
      {"instalaport", "Instalar Puerto", {288, 8, 89, 25}},
  };
  for (const Expected& e : buttons) {
    auto* b = control<QPushButton>(e.name);
    QVERIFY2(b, e.name);
    QCOMPARE(b->text(), QString::fromLatin1(e.text));
    QCOMPARE(b->geometry(), e.geometry);
    QVERIFY2(b->isVisible(), e.name);
  }
  auto* db = control<QCheckBox>("debugBox");
  QCOMPARE(db->text(), QStringLiteral("debug"));
  QCOMPARE(db->geometry(), QRect(144, 8, 49, 17));
  QVERIFY(!db->isChecked());
  // The texts fit the designed sizes, whatever face stands in.
  QStyleOptionButton box;
  box.initFrom(db);
  box.text = db->text();
  // Asks the style for the room left beside the check mark. The whole box is 49 wide, so comparing
  // the text with that would let a label through that is cut off.
  const QRect label = db->style()->subElementRect(QStyle::SE_CheckBoxContents, &box, db);
  QVERIFY(db->fontMetrics().horizontalAdvance(db->text()) <= label.width());
  QVERIFY(db->font().pixelSize() >= 8);
  for (const Expected& e : buttons) {
    auto* b = control<QPushButton>(e.name);
    // Four pixels are set aside for the button's edges: "Guardar", on a button 57 wide, may take
    // 53.
    QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) <= b->width() - 4, e.name);
  }

  auto* panel = control<QWidget>("buttonStrip");
  auto* mem = control<JournalView>("Mem");
  QCOMPARE(panel->geometry(), QRect(0, 527, 382, 41));
  QCOMPARE(mem->geometry(), QRect(0, 0, 382, 527));
  QCOMPARE(status->geometry().top(), 568);
  const QFontMetrics metrics(mem->font());
  // A narrow and a wide letter with the same advance show that the face has a fixed pitch, without
  // which the printed columns would not line up.
  QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));
  QCOMPARE(QFontInfo(mem->font()).pixelSize(), 11);
  QCOMPARE(paneText(w), QStringLiteral("Simulador KRV"));

  // Resized, the strip stays above the status area and the pane takes the
  // rest.
  w.resize(500, 700);
  // Counted from the bottom up: with a status area 60 high, the strip would start at 700 - 60 - 41
  // = 599, and the pane would be 599 high.
  const int strip = 700 - status->height() - 41;
  QTRY_COMPARE(panel->geometry(), QRect(0, strip, 500, 41));
  QCOMPARE(mem->geometry(), QRect(0, 0, 500, strip));
  QCOMPARE(control<QPushButton>("Guardar")->geometry(), QRect(80, 8, 57, 25));

  // As small as it goes, every control still shows whole and the pane
  // keeps rows of paper.
  w.resize(50, 50);
  // The window does not accept 50 by 50 and stops at its own minimum; the checks below are made at
  // that size, whatever it is.
  QTRY_VERIFY(w.width() > 50);
  for (auto* b : panel->findChildren<QAbstractButton*>()) {
    // Hidden buttons are left out, since their place in the strip says nothing about what the user
    // can see.
    if (b->isVisible()) QVERIFY2(panel->rect().contains(b->geometry()), qPrintable(b->text()));
  }
  QVERIFY(panel->geometry().bottom() < status->geometry().top());
  QVERIFY(status->geometry().bottom() < w.height());
  QVERIFY(mem->visibleRows() >= 5);
}

void MainWindowTest::startWithoutPortSaysSoBeforeTheWindow() {
  MainWindow& w = start(false);
  QCOMPARE(notifier_.boxes.size(), 1u);
  QCOMPARE(notifier_.boxes[0].kind, Box::Message);
  // The designed text, then the device and why.
  QVERIFY2(notifier_.boxes[0].text.startsWith(kNoPort + "\n" + dir_->path() + "/COM97: "),
           qPrintable(notifier_.boxes[0].text));
  // The recorder notes whether the window was on screen when the box came, which is how the order
  // of the two is proved after the fact.
  QVERIFY(!notifier_.boxes[0].windowShown);
  // Only "not open" is asked, because the state may be any of the others while the session goes on
  // trying.
  QVERIFY(snapshot().port != PortState::open);
  QCOMPARE(paneText(w), QStringLiteral("Simulador KRV"));
}

void MainWindowTest::startWithMemoryFile_data() {
  QTest::addColumn<QByteArray>("file");  // empty: no file at all
  QTest::addColumn<qint64>("invoiceNo");
  QTest::addColumn<bool>("errorShown");
  // Line 4k+2 is counters[k]; counters[0] is the last invoice number.
  QTest::newRow("no file: all zero, no message") << QByteArray() << qint64(0) << false;
  QTest::newRow("file: slots loaded") << memoryFile(2, "41") << qint64(41) << false;
  // Index 5 is the sixth line, which is why the message expected below says "línea 6". It does not
  // hold counters[0], so the invoice number stays 0.
  QTest::newRow("bad line: error box, start goes on") << memoryFile(5, "zz") << qint64(0) << true;
  QTest::newRow("Notepad's UTF-8 with BOM: read as its numbers")
      << QByteArray("\xEF\xBB\xBF") + memoryFile(2, "41") << qint64(41) << false;
  // UTF-16, little end first: the mark FF FE, then a zero byte after each character, so that "41"
  // becomes 34 00 31 00.
  QByteArray unicode("\xFF\xFE");
  for (const char c : memoryFile(2, "41")) unicode.append(c).append('\0');
  QTest::newRow("Notepad's Unicode: read as its numbers") << unicode << qint64(41) << false;
}

void MainWindowTest::startWithMemoryFile() {
  // Comes before start(true), which would end the whole run through qFatal() if the pair could not
  // be brought up.
  KRV_SKIP_WITHOUT_SOCAT();
  QFETCH(QByteArray, file);
  QFETCH(qint64, invoiceNo);
  QFETCH(bool, errorShown);
  // The file has to be in place before start(), because the memory is read while the session
  // starts. An empty `file` leaves the folder without one.
  if (!file.isEmpty()) {
    QFile f(dir_->filePath("memoria.pf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
  }
  MainWindow& w = start(true);
  QCOMPARE(snapshot().port, PortState::open);
  QCOMPARE(snapshot().memory.counters[0], invoiceNo);
  const bool sawError = std::any_of(notifier_.boxes.begin(), notifier_.boxes.end(),
                                    [](const Box& b) { return b.kind == Box::Error; });
  QCOMPARE(sawError, errorShown);
  // With the pair up there is no message about the port, so the one about the damaged file must be
  // the only box.
  QCOMPARE(notifier_.boxes.size(), errorShown ? 1u : 0u);
  QVERIFY(w.isVisible());
  // Damage is said in the window's language, and the memory is never
  // "guardada" until the damaged file is kept aside.
  if (errorShown) {
    QVERIFY2(notifier_.boxes[0].text.startsWith(
                 QStringLiteral("Memoria fiscal dañada: memoria.pf, línea 6: «zz» no es un "
                                "número entero válido.")),
             qPrintable(notifier_.boxes[0].text));
    QCOMPARE(w.status().memoryText(),
             QStringLiteral("Memoria: dañada, no se leyó entera (se conservará aparte)"));
  }
}

void MainWindowTest::saveWritesTheMemoryFile() {
  KRV_SKIP_WITHOUT_SOCAT();
  // Under the manual rule the document opened below stays in memory, so the file found later can
  // only come from the button.
  rule_ = SaveRule::manual;
  MainWindow& w = start(true);
  // A non-fiscal document opens and takes number 1 (counters[2], line 10).
  host_->send(frame(std::string("H"), '1'));
  QVERIFY(host_->waitReplies(1));
  QTest::mouseClick(control<QPushButton>("Guardar"), Qt::LeftButton);
  // The click only asks for the save. The file is opened once the status area reports it done, not
  // before.
  QTRY_VERIFY(w.status().lastText().contains("Memoria fiscal guardada en"));
  QFile f(dir_->filePath("memoria.pf"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  QCOMPARE(lines.size(), 69);  // 68 lines, each ended
  // Index 10 is 4 * 2 + 2, the line of counters[2]. The text was split at LF alone, so the CR is
  // still there.
  QCOMPARE(lines[10], QByteArray("1\r"));
  QVERIFY(notifier_.boxes.empty());
}

void MainWindowTest::failedSaveSaysWhyAndChangesNothing() {
  start(false);
  // Clears away the message about the missing port, so that the count below is of the save's own
  // boxes.
  notifier_.boxes.clear();
  // A folder where the file should be: nothing can be renamed over it.
  QVERIFY(QDir(dir_->path()).mkdir("memoria.pf"));
  // With a file in it the folder cannot be removed as an empty one could, so it stays in the way
  // of the save.
  QVERIFY(QFile::copy(QFINDTESTDATA("support.h"), dir_->filePath("memoria.pf/keep")));
  QTest::mouseClick(control<QPushButton>("Guardar"), Qt::LeftButton);
  QTRY_COMPARE(notifier_.boxes.size(), 1u);
  QCOMPARE(notifier_.boxes[0].kind, Box::Error);
  QVERIFY2(notifier_.boxes[0].text.startsWith("No se pudo guardar la memoria fiscal: "),
           qPrintable(notifier_.boxes[0].text));
  QVERIFY(QFileInfo(dir_->filePath("memoria.pf")).isDir());
  // Nothing else in the folder but the lock the session holds on it.
  QStringList left = QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
  left.removeIf([](const QString& name) { return name.contains("lock"); });
  QCOMPARE(left, QStringList{"memoria.pf"});
}

void MainWindowTest::paneShowsWindows1252AndControlBytes() {
  MainWindow& w = start(false);
  // é ñ € then STX, FS and DEL: each byte one visible character.
  w.printLine("\xe9\xf1\x80 \x02\x1c\x7f");
  // Byte 80 is what tells Windows-1252 from Latin-1: it is € in the first and a control character
  // in the second. STX, FS and DEL appear as the Unicode control pictures U+2402, U+241C and
  // U+2421.
  QCOMPARE(paneText(w).split('\n').last(), QString::fromUtf8("éñ€ ␂␜␡"));
}

void MainWindowTest::localeChangeReachesTheJournal() {
  KRV_SKIP_WITHOUT_SOCAT();
  FixedRegionalSettings regional(Separators{".", "/", ":"});
  MainWindow& w = start(true, &regional);
  QVERIFY(host_->isOpen());
  const std::string invoice =
      std::string("@") + kFS + "Ana" + kFS + "V1" + kFS + kFS + kFS + kFS + kFS;
  // Numbers travel without separators: 1000 is a quantity of one in thousandths, 250 a price of
  // 2.50 and 1600 a rate of 16 %. Only the printed line shows a decimal sign, so that is where the
  // change of locale is looked for.
  const std::string item =
      std::string("B") + kFS + "Pan" + kFS + "1000" + kFS + "250" + kFS + "1600" + kFS + "0";
  host_->send(frame(invoice, '1'));
  QVERIFY(host_->waitReplies(1));
  host_->send(frame(item, '2'));
  QVERIFY(host_->waitReplies(2));
  QVERIFY2(paneWith("2.50").contains("2.50"), qPrintable(paneText(w)));

  // Between two frames, while the session's loop waits for the next one.
  regional.set(Separators{",", "/", ":"});
  host_->send(frame(item, '3'));
  QVERIFY(host_->waitReplies(3));
  QVERIFY2(paneWith("2,50").contains("2,50"), qPrintable(paneText(w)));
}

void MainWindowTest::frameFromTheHostIsAnsweredAndPrinted() {
  KRV_SKIP_WITHOUT_SOCAT();
  start(true);
  host_->send(frame(std::string("{") + kFS));
  QVERIFY(host_->waitReplies(1));
  // No sequence was given to frame(), so "!" is used, and the reply carries it back after STX. The
  // literals are split because a \x escape would take the hex digits after it as its own.
  QCOMPARE(host_->replies()[0], std::string("\x02!{\x1c"
                                            "0080\x1c"
                                            "0600\x03"
                                            "0267"));

  // A short invoice: its lines reach the pane, the payment closes it.
  const std::string steps[] = {
      std::string("@") + kFS + "Ana" + kFS + "V1" + kFS + kFS + kFS + kFS + kFS,
      std::string("B") + kFS + "Pan" + kFS + "1000" + kFS + "250" + kFS + "1600" + kFS + "0",
      std::string("E") + kFS + "0",
  };
  // Starts at 1 because waitReplies() counts all the replies since the host was opened, the
  // drawer's included.
  std::size_t expected = 1;
  for (const std::string& step : steps) {
    host_->send(frame(step));
    QVERIFY(host_->waitReplies(++expected));
  }
  // The paper cut ends the document, so once it is on the pane the earlier lines can be looked for
  // in the same text.
  const QString pane = paneWith("CORTE DE PAPEL");
  QVERIFY2(pane.contains("Impresora DEMO KRV"), qPrintable(pane));
  QVERIFY2(pane.contains("Pan"), qPrintable(pane));
  QVERIFY2(pane.contains("CORTE DE PAPEL"), qPrintable(pane));
}

void MainWindowTest::debugSwitchTracesFrames() {
  KRV_SKIP_WITHOUT_SOCAT();
  MainWindow& w = start(true);
  auto* db = control<QCheckBox>("debugBox");
  const std::string drawer = std::string("{") + kFS;
  std::size_t replies = 0;
  // Each drawer opening prints one line; the traces come around it, the
  // reply's last, once it has been sent.
  auto openDrawer = [&](char seq) {
    host_->send(frame(drawer, seq));
    return host_->waitReplies(++replies) &&
           spinUntil([&] { return paneText(w).count("APERTURA GAVETA") == qsizetype(replies); });
  };
  QVERIFY(openDrawer('1'));
  QCOMPARE(paneText(w).count("Debug"), qsizetype(0));
  QTest::mouseClick(db, Qt::LeftButton);
  // The click is passed on to the session. A frame sent before the session has switched might be
  // handled untraced, so the snapshot is waited for first.
  QTRY_VERIFY(snapshot().debug);
  QVERIFY(openDrawer('2'));
  QVERIFY2(spinUntil([&] { return paneText(w).contains("Debug: Sal: "); }),
           qPrintable(paneText(w)));
  // Taken only after the "Sal" trace is there, as that is the frame's last; counted sooner, the
  // number could still grow and the comparison at the end would fail.
  const qsizetype traced = paneText(w).count("Debug");
  QTest::mouseClick(db, Qt::LeftButton);
  QTRY_VERIFY(!snapshot().debug);
  QVERIFY(openDrawer('3'));
  // Whatever the third frame would trace stands before the fourth one's
  // line: the lines of a frame reach the pane in order.
  QVERIFY(openDrawer('4'));
  QCOMPARE(paneText(w).count("Debug"), traced);
}

void MainWindowTest::frameShortOfFieldsIsAnswered() {
  KRV_SKIP_WITHOUT_SOCAT();
  MainWindow& w = start(true);
  // Opens a non-fiscal document for the text line to go into.
  host_->send(frame(std::string("H"), '1'));
  QVERIFY(host_->waitReplies(1));
  // A text line without its text field prints an empty line and answers.
  host_->send(frame(std::string("I"), '2'));
  QVERIFY(host_->waitReplies(2));
  // STX, the sequence and the command, all taken from the request. Written as one literal, "\x022"
  // would be read as the single byte 22.
  QCOMPARE(host_->replies()[1].substr(0, 3), std::string("\x02"
                                                         "2I"));
  // The reply can arrive before the window has the line, hence the wait. More than one line is
  // asked for because the pane starts with a line of its own.
  QTRY_VERIFY(w.journal().lineCount() > 1 &&
              w.journal().line(w.journal().lineCount() - 1).isEmpty());
}

void MainWindowTest::burstWhilePrintingIsAnsweredInOrder() {
  KRV_SKIP_WITHOUT_SOCAT();
  MainWindow& w = start(true);
  // A host on a thread of its own sends each frame as soon as the last
  // reply is in, while the window's thread is kept busy and paints
  // nothing: the session answers without waiting for the window.
  const std::string open =
      std::string("@") + kFS + "Ana" + kFS + "V1" + kFS + kFS + kFS + kFS + kFS;
  // Each frame has its own sequence: a space for the invoice, then 'A' up to 'A' + 29, which is
  // '^'. A reply given out of turn would therefore show in the comparison below.
  std::vector<std::string> frames{frame(open, ' ')};
  for (int i = 0; i < 30; ++i) {
    frames.push_back(frame(std::string("B") + kFS + "Item" + std::to_string(i) + kFS + "1000" +
                               kFS + "100" + kFS + "1600" + kFS + "0",
                           static_cast<char>('A' + i)));
  }
  // Written by the host's thread and read by this one, so it has to be atomic.
  std::atomic<std::size_t> answered{0};
  std::thread hostThread([&] {
    for (const std::string& f : frames) {
      host_->send(f);
      QDeadlineTimer deadline(10000);
      while (host_->replies().size() <= answered && !deadline.hasExpired()) ::usleep(500);
      // No reply within ten seconds: the thread ends and `answered` stays short, so the test fails
      // on the count instead of hanging.
      if (host_->replies().size() <= answered) return;
      ++answered;
    }
  });
  QDeadlineTimer busy(30000);
  while (answered < frames.size() && !busy.hasExpired()) ::usleep(1000);  // no events run
  // Joined before any check: a failed QCOMPARE returns at once, and destroying a std::thread that
  // is still joinable ends the program.
  hostThread.join();
  QCOMPARE(answered.load(), frames.size());

  const std::vector<std::string> replies = host_->replies();
  QCOMPARE(replies.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    QCOMPARE(replies[i].substr(0, 3), frames[i].substr(0, 3));  // STX, sequence, command
    // The three bytes compared above are the same in an error reply, so the text has to be
    // searched too.
    QVERIFY2(replies[i].find("ERROR") == std::string::npos, replies[i].c_str());
  }
  // Once the window runs again, every line is on the pane, in order.
  const QString pane = paneWith("Item29 ");
  qsizetype at = 0;
  for (int i = 0; i < 30; ++i) {
    // Each search starts where the last item was found, so an item printed too early is not found.
    // The space after the number keeps "Item1 " from matching "Item10".
    at = pane.indexOf(QStringLiteral("Item%1 ").arg(i), at);
    QVERIFY2(at >= 0, qPrintable(QStringLiteral("Item%1 missing or out of order").arg(i)));
  }
  QVERIFY(w.isVisible());
}

void MainWindowTest::creaportMakesThePairAndOpensIt() {
  KRV_SKIP_WITHOUT_SOCAT();
  MainWindow& w = start(false);
  QVERIFY(snapshot().port != PortState::open);
  notifier_.boxes.clear();
  auto* creaport = control<QPushButton>("creaport");
  QTest::mouseClick(creaport, Qt::LeftButton);
  // The session makes the pair and its retry opens the printer's end.
  QTRY_COMPARE_WITH_TIMEOUT(snapshot().port, PortState::open, 10000);
  QVERIFY2(notifier_.boxes.empty(),
           notifier_.boxes.empty() ? "" : qPrintable(notifier_.boxes[0].text));
  QVERIFY(portPairAlive(dir_->path().toStdString()));
  const QString hostPort = dir_->path() + "/COM96";
  QTRY_VERIFY2(w.status().portText().endsWith("host: " + hostPort),
               qPrintable(w.status().portText()));
  // Shows that processesIn() does find the running pair; without this, the empty list at the end
  // would prove nothing.
  QVERIFY(!processesIn(dir_->path()).isEmpty());

  // The test opens the host's end itself, since start(false) makes no `host_` and the device
  // exists only after the click.
  ReplyHost host(hostPort);
  host.send(frame(std::string("{") + kFS));
  QVERIFY(host.waitReplies(1));

  // Again while the pair lives: no message, the line still answers.
  QTest::mouseClick(creaport, Qt::LeftButton);
  // A sequence other than the first frame's "!", so that the two requests differ.
  host.send(frame(std::string("{") + kFS, '#'));
  QVERIFY(host.waitReplies(2));
  QVERIFY(notifier_.boxes.empty());

  // Closing the window ends the pair: no socat is left behind.
  rig_.reset();
  // The folder is still there at this point, as the lookups need it: cleanup() removes it only
  // after the test.
  QVERIFY(!portPairAlive(dir_->path().toStdString()));
  QVERIFY(!QFileInfo::exists(hostPort));
  QCOMPARE(processesIn(dir_->path()), QStringList{});
}

void MainWindowTest::instalaportSaysWhereSocatIs() {
  KRV_SKIP_WITHOUT_SOCAT();
  MainWindow& w = start(false);
  notifier_.boxes.clear();
  QTest::mouseClick(control<QPushButton>("instalaport"), Qt::LeftButton);
  // Nothing to install: news for the status area, not a box.
  QTRY_VERIFY2(w.status().lastText().endsWith("socat instalado: " +
                                              QString::fromStdString(socatPath().string())),
               qPrintable(w.status().lastText()));
  QCOMPARE(notifier_.boxes.size(), 0u);
}

void MainWindowTest::statusTextsReadWholeAtTheDesignedSize() {
  MainWindow& w = start(false);
  // Makes the layout settle now, so that the widths below are final without running events.
  w.layout()->activate();
  auto* memory = w.status().findChild<QWidget*>(QStringLiteral("statusMemory"));
  auto* port = w.status().findChild<QWidget*>(QStringLiteral("statusPort"));
  QCOMPARE(memory->width(), window_layout::kStatusTextWidth);
  QCOMPARE(port->width(), window_layout::kStatusTextWidth);
  // Every memory row, and a port row without a path to shorten.
  SessionSnapshot now;
  // A snapshot filled in by hand goes straight to statusTexts(), so these states can be measured
  // without bringing the session into them.
  now.device = now.hostPort = "127.0.0.1:7000";
  now.listening = true;
  now.port = PortState::waiting;
  QStringList texts{QString::fromStdString(statusTexts(now).port)};
  // Stored or not, changed or not: four combinations, each measured in the face the memory row
  // really uses.
  for (const bool stored : {false, true}) {
    for (const bool dirty : {false, true}) {
      now.memoryStored = stored;
      now.memoryDirty = dirty;
      texts << QString::fromStdString(statusTexts(now).memory);
    }
  }
  for (const QString& text : texts) {
    QVERIFY2(memory->fontMetrics().horizontalAdvance(text) <= memory->width(), qPrintable(text));
  }
}

void MainWindowTest::journalMenuCopiesAndSavesTheRollAsUtf8() {
  MainWindow& w = start(false);
  // The printer's bytes go in as Windows-1252, where E9 is é and 80 is €. What comes out on the
  // clipboard is Unicode, and the saved file is UTF-8.
  w.journal().appendLine("Caf\xe9 \x80 5");
  const QString roll = QStringLiteral("Simulador KRV\nCafé € 5");

  // Stands in for a right click. The menu is hidden again at once so that an open popup does not
  // take the input that follows.
  emit w.journal().customContextMenuRequested(QPoint(10, 10));
  QTRY_VERIFY(w.journalMenu().isVisible());
  w.journalMenu().hide();

  QVERIFY(choose("copyJournal"));
  QCOMPARE(QGuiApplication::clipboard()->text(), roll);

  // The dialog opens in the printer's folder; a name without an extension
  // gets ".txt", and the status area says where it went.
  notifier_.fileToSave = dir_->filePath("roll");
  QVERIFY(choose("saveJournal"));
  QCOMPARE(notifier_.saveFolder, dir_->path());
  QFile saved(dir_->filePath("roll.txt"));
  QVERIFY(saved.open(QIODevice::ReadOnly));
  // The file ends its last line with a line feed; the text on the clipboard does not.
  QCOMPARE(saved.readAll(), (roll + "\n").toUtf8());
  QVERIFY(!QFileInfo::exists(dir_->filePath("roll")));
  QVERIFY2(w.status().lastText().endsWith("Journal guardado en " + saved.fileName()),
           qPrintable(w.status().lastText()));
  notifier_.fileToSave = dir_->filePath("roll.log");
  QVERIFY(choose("saveJournal"));
  QVERIFY(QFileInfo::exists(dir_->filePath("roll.log")));

  // The selection alone, from the menu.
  w.journal().select({1, 0}, {1, 4});
  // Sent by hand, as in clearFaultsText(), so that the menu can take note of the selection before
  // its entry is used.
  emit w.journalMenu().aboutToShow();
  QVERIFY(choose("copySelection"));
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Café"));

  notifier_.boxes.clear();  // the port's message at start
  notifier_.fileToSave = dir_->filePath("no/such/folder/roll.txt");
  QVERIFY(choose("saveJournal"));
  QCOMPARE(notifier_.boxes.size(), std::size_t{1});
  QCOMPARE(notifier_.boxes[0].kind, Box::Error);
  QVERIFY(notifier_.boxes[0].text.startsWith("No se pudo guardar " + notifier_.fileToSave));

  notifier_.fileToSave.clear();  // cancelled: nothing written, nothing said
  QVERIFY(choose("saveJournal"));
  QCOMPARE(notifier_.boxes.size(), std::size_t{1});
}

void MainWindowTest::faultMenuInjectsWhatTheHostThenSees() {
  KRV_SKIP_WITHOUT_SOCAT();
  MainWindow& w = start(true);
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas"));

  // Given out in order: the first goes to faultBusy, the second to faultDrop. The menu puts the
  // fault's name in front, so the first becomes "busy:0800:1".
  notifier_.answers = {QStringLiteral("0800:1"), QStringLiteral("*")};
  QVERIFY(choose("faultBusy"));
  QVERIFY(armed(1));
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas (1)"));
  host_->send(frame(std::string("{") + kFS, '1'));
  QVERIFY(host_->waitReplies(1));
  // The status is the fault's 0800. The checksum is the sum of the bytes up to ETX: 633, which is
  // 0279 in hex.
  QCOMPARE(host_->replies()[0], std::string("\x02"
                                            "1{\x1c"
                                            "0080\x1c"
                                            "0800\x03"
                                            "0279"));
  QVERIFY(paneWith("FALLA SIMULADA").contains("*** FALLA SIMULADA: ocupada, estado 0800 ***"));
  QVERIFY(!paneText(w).contains("APERTURA GAVETA"));  // busy: not run
  QVERIFY(armed(0));                                  // spent
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas"));

  QVERIFY(choose("faultDrop"));
  QCOMPARE(notifier_.questions.size(), std::size_t{2});
  QVERIFY(armed(1));
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas (1)"));
  host_->send(frame(std::string("{") + kFS, '2'));
  // Run, but not answered.
  QVERIFY(spinUntil([&] { return paneText(w).contains("APERTURA GAVETA"); }));
  QVERIFY(paneText(w).contains("*** FALLA SIMULADA: sin respuesta ***"));

  // A drop given as "*" does not run out by itself; only clearing ends it.
  QVERIFY(choose("clearFaults"));
  QVERIFY(armed(0));
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas"));
  host_->send(frame(std::string("{") + kFS, '3'));
  // Two, not three: the dropped reply never reached the host.
  QVERIFY(host_->waitReplies(2));
  // Again 0279, though the bytes differ: the sequence is two higher than in the first reply ('3'
  // for '1') and the status digit two lower ('6' for '8').
  QCOMPARE(host_->replies()[1], std::string("\x02"
                                            "3{\x1c"
                                            "0080\x1c"
                                            "0600\x03"
                                            "0279"));
}

void MainWindowTest::faultMenuRefusesAWrongAnswerAndACancel() {
  start(false);
  notifier_.answers = {QStringLiteral("soon")};
  QVERIFY(choose("faultDelay"));
  QCOMPARE(notifier_.boxes.size(), std::size_t{2});  // after the no-port message
  QCOMPARE(notifier_.boxes[1].kind, Box::Error);
  // The refused text is quoted with the fault's name in front, as it was put together from the
  // menu entry and the answer.
  QCOMPARE(notifier_.boxes[1].text,
           QStringLiteral("Falla no válida: «delay:soon». Se pide: Demora en ms[:tramas]"));
  QVERIFY(choose("faultError0"));  // no answer left: cancelled
  // Both entries asked their question; the second got no answer and so added no box and no fault.
  QCOMPARE(notifier_.questions.size(), std::size_t{2});
  QVERIFY(armed(0));
}

void MainWindowTest::anErrorOnScreenDoesNotHoldTheLine() {
  KRV_SKIP_WITHOUT_SOCAT();
  // The real boxes: a modal one would run its own loop inside the click
  // and hold every frame behind it until someone pressed OK.
  Notifier real;
  MainWindow& w = start(true, nullptr, &real);
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QVERIFY(QDir(dir_->path()).mkdir("memoria.pf"));  // the save fails
  bool held = false;
  // A way out should a modal box appear: its own loop still runs timers, so after three seconds
  // this closes it and the click can return. The test then fails on `held` instead of hanging.
  QTimer::singleShot(3000, [&held] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      held = true;
      modal->close();
    }
  });
  QTest::mouseClick(control<QPushButton>("Guardar"), Qt::LeftButton);
  QMessageBox* box = nullptr;
  spinUntil(
      [&] {
        // The box is searched for among all the top-level windows, because the notifier gives the
        // test no pointer to it. `box` stays null if none shows up in five seconds.
        for (QWidget* top : QApplication::topLevelWidgets()) {
          if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) box = b;
        }
        return box != nullptr;
      },
      5000);
  QVERIFY(!held);
  QVERIFY(box);
  QVERIFY(box->text().startsWith("No se pudo guardar la memoria fiscal: "));

  // Frames sent while the error is on screen are answered, a second error
  // reuses the same box.
  std::size_t answered = 0;
  for (char seq : {'1', '2', '3'}) {
    host_->send(frame(std::string("{") + kFS, seq));
    QVERIFY(host_->waitReplies(++answered, 5000));
  }
  QTest::mouseClick(control<QPushButton>("Guardar"), Qt::LeftButton);
  // The second failure is counted in the text of the box already open. The pointer kept from
  // before is used on purpose: a new box would leave this one unchanged.
  QTRY_VERIFY(box->informativeText().contains("2 errores"));
  QVERIFY(!held);
  QVERIFY(box->isVisible());
  // Hidden boxes do not count; what matters is that only one stands in front of the user.
  int boxes = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    boxes += qobject_cast<QMessageBox*>(top) && top->isVisible() ? 1 : 0;
  }
  QCOMPARE(boxes, 1);
  QVERIFY(w.status().lastText().contains("No se pudo guardar la memoria fiscal"));
}

void MainWindowTest::statusAreaFollowsThePrinter() {
  KRV_SKIP_WITHOUT_SOCAT();
  rule_ = SaveRule::manual;
  MainWindow& w = start(true);
  StatusArea& status = w.status();
  QCOMPARE(status.portText(), "Puerto abierto: " + dir_->path() + "/COM97");
  // A fresh folder: nothing is kept until the first save makes the file.
  QCOMPARE(status.memoryText(), QStringLiteral("Memoria: aún sin archivo (Guardar lo crea)"));
  QCOMPARE(status.faultsText(), QStringLiteral("Fallas: ninguna"));

  host_->send(frame(std::string("H"), '1'));
  QVERIFY(host_->waitReplies(1));
  QTRY_COMPARE(status.memoryText(),
               QStringLiteral("Memoria: cambios sin guardar (aún sin archivo)"));
  QTest::mouseClick(control<QPushButton>("Guardar"), Qt::LeftButton);
  QTRY_COMPARE(status.memoryText(), QStringLiteral("Memoria: guardada"));
  QTRY_VERIFY2(
      status.lastText().endsWith("Memoria fiscal guardada en " + dir_->filePath("memoria.pf")),
      qPrintable(status.lastText()));

  notifier_.answers = {QStringLiteral("0800:2"), QStringLiteral("*"), QStringLiteral("#200:1")};
  QVERIFY(choose("faultBusy"));
  QVERIFY(choose("faultDrop"));
  QVERIFY(choose("faultError0"));
  // No frame is sent while these are armed, so the counts still read as they were asked for, in
  // the order in which they were added.
  QTRY_COMPARE(
      status.faultsText(),
      QStringLiteral("Fallas: ocupada 0800 (2), sin respuesta (siempre), ERROR 0 a #200 (1)"));
  QVERIFY(choose("clearFaults"));
  QTRY_COMPARE(status.faultsText(), QStringLiteral("Fallas: ninguna"));

  // The pair goes away: the port waits for it.
  pair_->stop();
  QTRY_COMPARE(status.portText(), "Puerto no disponible, reintentando: " + dir_->path() + "/COM97");
}

void MainWindowTest::closingWithUnsavedChangesSaysSoLast() {
  KRV_SKIP_WITHOUT_SOCAT();
  rule_ = SaveRule::manual;
  MainWindow& w = start(true);
  host_->send(frame(std::string("H"), '1'));
  QVERIFY(host_->waitReplies(1));
  // The reply may be in before the snapshot shows the change. Closing sooner could find nothing
  // unsaved and skip the question.
  QTRY_VERIFY(snapshot().memoryDirty);
  notifier_.closeAnswers = {WindowModel::CloseAnswer::discard};
  w.close();
  const QString warning = QStringLiteral("Cerrado con cambios sin guardar en la memoria fiscal");
  QVERIFY2(w.status().lastText().contains(warning), qPrintable(w.status().lastText()));
  // The console hears it too, as its last line.
  const QString console = QString::fromStdString(rig_->console()).trimmed();
  QVERIFY2(console.section(QLatin1Char('\n'), -1).startsWith(warning), qPrintable(console));
}

void MainWindowTest::closingInManualModeAsksFirst_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("closes");
  QTest::addColumn<bool>("saved");
  QTest::newRow("Sí saves as it ends") << int(WindowModel::CloseAnswer::save) << true << true;
  QTest::newRow("No closes, saving nothing")
      << int(WindowModel::CloseAnswer::discard) << true << false;
  QTest::newRow("Cancelar keeps it open")
      << int(WindowModel::CloseAnswer::cancel) << false << false;
}

void MainWindowTest::closingInManualModeAsksFirst() {
  KRV_SKIP_WITHOUT_SOCAT();
  QFETCH(int, answer);
  QFETCH(bool, closes);
  QFETCH(bool, saved);
  rule_ = SaveRule::manual;
  MainWindow& w = start(true);
  host_->send(frame(std::string("H"), '1'));
  QVERIFY(host_->waitReplies(1));
  QTRY_VERIFY(snapshot().memoryDirty);
  notifier_.closeAnswers = {static_cast<WindowModel::CloseAnswer>(answer)};
  w.close();
  // The list must hold exactly one entry, so a missing question fails here and so does one asked
  // twice.
  QCOMPARE(notifier_.saveQuestions,
           QStringList{QStringLiteral("¿Guardar los cambios en la memoria fiscal?")});
  // Checked before the rig is taken down, because the window goes with it and `w` is not valid
  // after that.
  QCOMPARE(w.isVisible(), !closes);
  // "Sí" saves while the session ends, so the file can be looked for only after the rig is gone.
  rig_.reset();  // the program's end: the session finishes
  QCOMPARE(QFileInfo::exists(dir_->filePath("memoria.pf")), saved);
}

// Written through, a document that opens is in the file before its reply
// leaves: nothing to ask, nothing unsaved to say.
void MainWindowTest::writtenThroughTheStatusAreaSaysSaved() {
  KRV_SKIP_WITHOUT_SOCAT();
  MainWindow& w = start(true);
  QCOMPARE(w.status().memoryText(),
           QStringLiteral("Memoria: aún sin archivo (el primer cambio lo crea)"));
  host_->send(frame(std::string("H"), '1'));
  QVERIFY(host_->waitReplies(1));
  // A temporary file that still waits to be renamed counts as well as the finished one. Its name
  // begins with a dot, so the listing needs QDir::Hidden to see it.
  QVERIFY(QFileInfo::exists(dir_->filePath("memoria.pf")) ||
          !QDir(dir_->path())
               .entryList({QStringLiteral(".memoria.pf.tmp-*")}, QDir::Hidden | QDir::Files)
               .isEmpty());
  QTRY_COMPARE(w.status().memoryText(), QStringLiteral("Memoria: guardada"));
  w.close();
  // Manual mode asks on closing; here everything was already written, so the window closes without
  // a question.
  QVERIFY(notifier_.saveQuestions.isEmpty());
  QVERIFY(!w.isVisible());
}

void MainWindowTest::aMemoryThatIsNoFileIsRefusedInABox() {
  QVERIFY(QDir(dir_->path()).mkdir("memoria.pf"));
  SessionOptions options;
  options.dir = dir_->path().toStdString();
  // Built here and not through start(), which treats any result but 0 as fatal, while this test
  // expects the start to be refused.
  rig_ = std::make_unique<WindowRig>(std::move(options), notifier_, &clock_);
  QCOMPARE(rig_->start(), 2);
  QCOMPARE(notifier_.boxes.size(), 1u);
  QCOMPARE(notifier_.boxes[0].kind, Box::Error);
  QCOMPARE(notifier_.boxes[0].text,
           dir_->filePath("memoria.pf") +
               QStringLiteral(" es una carpeta, no un archivo: la memoria fiscal solo se lee y se "
                              "guarda en un archivo"));
  QVERIFY(!rig_->window().isVisible());
  QVERIFY(QFileInfo(dir_->filePath("memoria.pf")).isDir());
}

void MainWindowTest::findKeysSearchTheRoll() {
  MainWindow& w = start(false);
  w.journal().appendLine("TOTAL 10");
  w.journal().appendLine("subtotal 5");
  w.activateWindow();
  // Shortcuts are delivered to the active window only, so the keys have to wait until it is.
  QVERIFY(QTest::qWaitForWindowActive(&w));
  QTest::keySequence(&w, QKeySequence::Find);
  QVERIFY(w.findBar().isVisible());
  QVERIFY(w.findBar().field().hasFocus());
  w.findBar().field().setText(QStringLiteral("total"));
  QTest::keyClick(&w.findBar().field(), Qt::Key_Return);
  QCOMPARE(w.journal().selectedText(), QStringLiteral("TOTAL"));
  QTest::keySequence(&w, QKeySequence::FindNext);
  // The next find is inside "subtotal", so a match need not start a word.
  QCOMPARE(w.journal().selectionFrom().line, std::size_t{2});
  QTest::keySequence(&w, QKeySequence::FindPrevious);
  QCOMPARE(w.journal().selectionFrom().line, std::size_t{1});
  w.findBar().field().setText(QStringLiteral("IVA"));
  QVERIFY(!w.findBar().findNext());
  QCOMPARE(w.findBar().result(), QStringLiteral("No encontrado"));
  QTest::keyClick(&w.findBar().field(), Qt::Key_Escape);
  QVERIFY(!w.findBar().isVisible());
}

void MainWindowTest::dialogButtonsSpeakSpanish() {
  if (!useSpanishDialogs(*qApp))
    QSKIP("Qt's Spanish texts are not installed (qt6-translations-l10n)");
  // Made after useSpanishDialogs(), since a standard button gets its text when it is created.
  QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
  QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancelar"));
}

void MainWindowTest::fiscalMemoryViewFollowsTheDocument() {
  KRV_SKIP_WITHOUT_SOCAT();
  FixedRegionalSettings regional(Separators{",", "/", ":"});
  MainWindow& w = start(true, &regional);
  QVERIFY(choose("fiscalMemory"));
  FiscalMemoryView& view = w.fiscalMemoryView();
  QVERIFY(view.isVisible());
  const QTreeWidgetItem* header = view.findChild<QTreeWidget*>()->headerItem();
  QCOMPARE(header->text(0), QStringLiteral("Concepto"));
  QCOMPARE(header->text(1), QStringLiteral("Valor"));
  const QString open = QStringLiteral("Documento abierto o último");
  QCOMPARE(view.value(open, "Estado"), QStringLiteral("0: ninguno abierto"));

  // An invoice with one item at 16 %: 2 x 2,50 base, 0,80 tax.
  host_->send(frame(std::string("@") + kFS + "Ana" + kFS + "V1", '1'));
  QVERIFY(host_->waitReplies(1));
  // The same scales as in the other item frames: 2000 is a quantity of 2, 250 a price of 2,50 and
  // 1600 a rate of 16 %, so the base is 5,00 and the tax 5,00 * 0,16 = 0,80.
  host_->send(frame(
      std::string("B") + kFS + "Pan" + kFS + "2000" + kFS + "250" + kFS + "1600" + kFS + "0", '2'));
  QVERIFY(host_->waitReplies(2));
  QTRY_COMPARE(view.value(open, "Estado"), QStringLiteral("1: factura abierta"));
  // Waited for separately, because the state already says "factura abierta" after the first frame,
  // when the item may not be in the view yet.
  QTRY_COMPARE(view.value(open, "Base G (16%)"), QStringLiteral("5,00"));
  QCOMPARE(view.value(open, "IVA G (16%)"), QStringLiteral("0,80"));
  QCOMPARE(view.value("Contadores", QString::fromUtf8("Última factura")),
           QStringLiteral("0000000001"));

  host_->send(frame(std::string("E") + kFS + "0", '3'));
  QVERIFY(host_->waitReplies(3));
  const QString day = QString::fromUtf8("Totales del día: facturas");
  // The day's totals are compared after the payment has closed the invoice; the document's own
  // amounts were checked while it was open.
  QTRY_COMPARE(view.value(day, "Base G (16%)"), QStringLiteral("5,00"));
  QTRY_COMPARE(view.value(open, "Estado"), QStringLiteral("0: ninguno abierto"));
  // The invoice must add to its own table alone, so the credit notes' one stays at zero.
  QCOMPARE(view.value(QString::fromUtf8("Totales del día: notas de crédito"), "Base G (16%)"),
           QStringLiteral("0,00"));

  // An X report is a non-fiscal document, counted since the last Z report.
  const QString sinceZ = QString::fromUtf8("No fiscales desde el último reporte Z");
  QCOMPARE(view.value("Contadores", sinceZ), QStringLiteral("0"));
  host_->send(frame(std::string("9") + kFS + "X", '4'));
  QVERIFY(host_->waitReplies(4));
  QTRY_COMPARE(view.value("Contadores", sinceZ), QStringLiteral("1"));
}

// The class with Q_OBJECT stands in a .cpp file, so what moc makes of it is included right below;
// without that the meta-object would be missing and the program would not link.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
