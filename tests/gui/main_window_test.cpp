#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "link/link.h"
#include "platform/port_pair.h"
#include "support.h"

using namespace krv;
using namespace krv::test;

namespace {

const QString kNoPort =
    QStringLiteral("Puerto no definido: Ejecute Instalar Puerto y luego crear puerto");

QString paneText(MainWindow& w) {
  return w.journal().text();
}

// The 68 lines of a memory file, with `value` in slot `slot` of docTotals'
// neighbour tables; every other slot zero.
QByteArray memoryFile(int line, const QByteArray& value) {
  QByteArray out;
  for (int i = 0; i < 68; ++i) out += (i == line ? value : QByteArray("0")) + "\r\n";
  return out;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    notifier_ = RecordingNotifier{};
  }
  void cleanup() {
    window_.reset();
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

 private:
  MainWindow& start(bool withPair, LocaleSettings::Source locale = {}) {
    if (withPair) {
      pair_ = std::make_unique<SocatPair>(dir_->path());
      host_ = std::make_unique<HostEnd>(pair_->hostEnd());
    }
    WindowConfig config;
    config.dir = dir_->path().toStdString();
    config.device = dir_->path() + "/COM97";
    config.clock = &clock_;
    config.locale = std::move(locale);
    window_ = std::make_unique<MainWindow>(std::move(config), notifier_);
    window_->FormCreate();
    window_->show();
    return *window_;
  }
  template <typename T>
  T* control(const char* name) {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  // Triggers an action of the journal pane's menu as a click would.
  bool choose(const char* name) {
    auto* action = window_->journalMenu().findChild<QAction*>(QString::fromLatin1(name));
    if (!action) return false;
    action->trigger();
    return true;
  }
  QString clearFaultsText() {
    emit window_->journalMenu().aboutToShow();
    return window_->journalMenu().findChild<QAction*>(QStringLiteral("clearFaults"))->text();
  }

  std::unique_ptr<QTemporaryDir> dir_;
  RecordingNotifier notifier_;
  FixedClock clock_;
  std::unique_ptr<SocatPair> pair_;
  std::unique_ptr<HostEnd> host_;
  std::unique_ptr<MainWindow> window_;
};

void MainWindowTest::controlsAsDesigned() {
  MainWindow& w = start(false);
  QCOMPARE(w.windowTitle(), QStringLiteral("SIM KRV 0.9"));
  QCOMPARE(w.size(), QSize(382, 568));

  struct Expected {
    const char* name;
    const char* text;
    QRect geometry;
    bool visible;
  };
  const Expected buttons[] = {
      {"Button1", "Conectar", {8, 8, 65, 25}, false},
      {"Guardar", "Guardar", {80, 8, 57, 25}, true},
      {"creaport", "Crear Puerto", {208, 8, 73, 25}, true},
      {"instalaport", "Instalar Puerto", {288, 8, 89, 25}, true},
  };
  for (const Expected& e : buttons) {
    auto* b = control<QPushButton>(e.name);
    QVERIFY2(b, e.name);
    QCOMPARE(b->text(), QString::fromLatin1(e.text));
    QCOMPARE(b->geometry(), e.geometry);
    QCOMPARE(b->isVisible(), e.visible);
  }
  auto* db = control<QCheckBox>("db");
  QCOMPARE(db->text(), QStringLiteral("debug"));
  QCOMPARE(db->geometry(), QRect(144, 8, 49, 17));
  QVERIFY(!db->isChecked());
  // The texts fit the designed sizes, whatever face stands in.
  QStyleOptionButton box;
  box.initFrom(db);
  box.text = db->text();
  const QRect label = db->style()->subElementRect(QStyle::SE_CheckBoxContents, &box, db);
  QVERIFY(db->fontMetrics().horizontalAdvance(db->text()) <= label.width());
  QVERIFY(db->font().pixelSize() >= 8);
  for (const Expected& e : buttons) {
    auto* b = control<QPushButton>(e.name);
    QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) <= b->width() - 4, e.name);
  }

  auto* panel = control<QWidget>("Panel1");
  auto* mem = control<JournalView>("Mem");
  QCOMPARE(panel->geometry(), QRect(0, 527, 382, 41));
  QCOMPARE(mem->geometry(), QRect(0, 0, 382, 527));
  const QFontMetrics metrics(mem->font());
  QCOMPARE(metrics.horizontalAdvance('i'), metrics.horizontalAdvance('W'));
  QCOMPARE(QFontInfo(mem->font()).pixelSize(), 11);
  QCOMPARE(paneText(w), QStringLiteral("Simulador KRV"));

  // Resized, the strip stays at the bottom and the pane takes the rest.
  w.resize(500, 700);
  QTRY_COMPARE(panel->geometry(), QRect(0, 659, 500, 41));
  QCOMPARE(mem->geometry(), QRect(0, 0, 500, 659));
  QCOMPARE(control<QPushButton>("Guardar")->geometry(), QRect(80, 8, 57, 25));
}

void MainWindowTest::startWithoutPortSaysSoBeforeTheWindow() {
  MainWindow& w = start(false);
  QCOMPARE(notifier_.boxes.size(), 1u);
  QCOMPARE(notifier_.boxes[0].kind, Box::Message);
  QCOMPARE(notifier_.boxes[0].text, kNoPort);
  QVERIFY(!notifier_.boxes[0].windowShown);
  QVERIFY(!w.serialLine().isOpen());
  QCOMPARE(paneText(w), QStringLiteral("Simulador KRV"));
}

void MainWindowTest::startWithMemoryFile_data() {
  QTest::addColumn<QByteArray>("file");  // empty: no file at all
  QTest::addColumn<qint64>("invoiceNo");
  QTest::addColumn<bool>("errorShown");
  // Line 4k+2 is counters[k]; counters[0] is the last invoice number.
  QTest::newRow("no file: all zero, no message") << QByteArray() << qint64(0) << false;
  QTest::newRow("file: slots loaded") << memoryFile(2, "41") << qint64(41) << false;
  QTest::newRow("bad line: error box, start goes on") << memoryFile(5, "zz") << qint64(0) << true;
}

void MainWindowTest::startWithMemoryFile() {
  QFETCH(QByteArray, file);
  QFETCH(qint64, invoiceNo);
  QFETCH(bool, errorShown);
  if (!file.isEmpty()) {
    QFile f(dir_->filePath("memoria.pf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
  }
  MainWindow& w = start(true);
  QVERIFY(w.serialLine().isOpen());
  QCOMPARE(w.simulator().state().counters[lastInvoiceNo], invoiceNo);
  const bool sawError = std::any_of(notifier_.boxes.begin(), notifier_.boxes.end(),
                                    [](const Box& b) { return b.kind == Box::Error; });
  QCOMPARE(sawError, errorShown);
  QCOMPARE(notifier_.boxes.size(), errorShown ? 1u : 0u);
  QVERIFY(w.isVisible());
}

void MainWindowTest::saveWritesTheMemoryFile() {
  MainWindow& w = start(false);
  w.simulator().state().counters[lastInvoiceNo] = 7;
  QTest::mouseClick(control<QPushButton>("Guardar"), Qt::LeftButton);
  QFile f(dir_->filePath("memoria.pf"));
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), memoryFile(2, "7"));
  QCOMPARE(notifier_.boxes.size(), 1u);  // only the missing port
}

void MainWindowTest::failedSaveSaysWhyAndChangesNothing() {
  MainWindow& w = start(false);
  notifier_.boxes.clear();
  // A folder where the file should be: nothing can be renamed over it.
  QVERIFY(QDir(dir_->path()).mkdir("memoria.pf"));
  QVERIFY(QFile::copy(QFINDTESTDATA("support.h"), dir_->filePath("memoria.pf/keep")));
  w.simulator().state().counters[lastInvoiceNo] = 7;
  QTest::mouseClick(control<QPushButton>("Guardar"), Qt::LeftButton);
  QCOMPARE(notifier_.boxes.size(), 1u);
  QCOMPARE(notifier_.boxes[0].kind, Box::Error);
  QVERIFY(!notifier_.boxes[0].text.isEmpty());
  QVERIFY(QFileInfo(dir_->filePath("memoria.pf")).isDir());
  QCOMPARE(QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
           QStringList{"memoria.pf"});
}

void MainWindowTest::paneShowsWindows1252AndControlBytes() {
  MainWindow& w = start(false);
  // é ñ € then STX, FS and DEL: each byte one visible character.
  PaneSink sink(w.journal());
  sink.printLine("\xe9\xf1\x80 \x02\x1c\x7f");
  QCOMPARE(paneText(w).split('\n').last(), QString::fromUtf8("éñ€ ␂␜␡"));
}

void MainWindowTest::localeChangeReachesTheJournal() {
  QLocale locale(QLocale::English, QLocale::UnitedStates);
  MainWindow& w = start(true, [&] { return locale; });
  QVERIFY(host_->isOpen());
  const std::string invoice =
      std::string("@") + kFS + "Ana" + kFS + "V1" + kFS + kFS + kFS + kFS + kFS;
  const std::string item =
      std::string("B") + kFS + "Pan" + kFS + "1000" + kFS + "250" + kFS + "1600" + kFS + "0";
  host_->send(frame(invoice, '1'));
  QVERIFY(host_->waitReplies(1));
  host_->send(frame(item, '2'));
  QVERIFY(host_->waitReplies(2));
  QVERIFY2(paneText(w).contains("2.50"), qPrintable(paneText(w)));

  locale = QLocale(QLocale::Spanish, QLocale::Spain);
  QEvent change(QEvent::LocaleChange);
  QCoreApplication::sendEvent(&w, &change);
  host_->send(frame(item, '3'));
  QVERIFY(host_->waitReplies(3));
  QVERIFY2(paneText(w).contains("2,50"), qPrintable(paneText(w)));
}

void MainWindowTest::frameFromTheHostIsAnsweredAndPrinted() {
  MainWindow& w = start(true);
  QVERIFY(w.serialLine().isOpen());
  host_->send(frame(std::string("{") + kFS));
  QVERIFY(host_->waitReplies(1));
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
  std::size_t expected = 1;
  for (const std::string& step : steps) {
    host_->send(frame(step));
    QVERIFY(host_->waitReplies(++expected));
  }
  const QString pane = paneText(w);
  QVERIFY2(pane.contains("Impresora DEMO KRV"), qPrintable(pane));
  QVERIFY2(pane.contains("Pan"), qPrintable(pane));
  QVERIFY2(pane.contains("CORTE DE PAPEL"), qPrintable(pane));
}

void MainWindowTest::debugSwitchTracesFrames() {
  MainWindow& w = start(true);
  auto* db = control<QCheckBox>("db");
  const std::string drawer = std::string("{") + kFS;
  std::size_t replies = 0;
  auto linesFor = [&] {
    const qsizetype before = qsizetype(w.journal().lineCount());
    host_->send(frame(drawer));
    if (!host_->waitReplies(++replies)) return qsizetype(-1);
    return qsizetype(w.journal().lineCount()) - before;
  };
  const qsizetype plain = linesFor();
  QTest::mouseClick(db, Qt::LeftButton);
  QVERIFY(w.simulator().debugOn());
  const qsizetype traced = linesFor();
  QTest::mouseClick(db, Qt::LeftButton);
  QVERIFY(!w.simulator().debugOn());
  QCOMPARE(linesFor(), plain);
  QVERIFY2(traced > plain, qPrintable(QString("%1 vs %2").arg(traced).arg(plain)));
  QVERIFY(paneText(w).contains("Debug"));
}

void MainWindowTest::frameShortOfFieldsIsAnswered() {
  MainWindow& w = start(true);
  host_->send(frame(std::string("H"), '1'));
  QVERIFY(host_->waitReplies(1));
  // A text line without its text field prints an empty line and answers.
  host_->send(frame(std::string("I"), '2'));
  QVERIFY(host_->waitReplies(2));
  QCOMPARE(host_->replies()[1].substr(0, 3), std::string("\x02"
                                                         "2I"));
  QCOMPARE(w.journal().line(w.journal().lineCount() - 1), QStringLiteral(""));
}

void MainWindowTest::burstWhilePrintingIsAnsweredInOrder() {
  MainWindow& w = start(true);
  SerialLine& line = w.serialLine();
  // The host sends the next frame as soon as the previous one has been
  // read, without waiting for its reply: each is its own arrival, and most
  // arrive while an earlier frame is still printing. The timer fires from
  // the events that printLine lets run.
  const std::string open =
      std::string("@") + kFS + "Ana" + kFS + "V1" + kFS + kFS + kFS + kFS + kFS;
  std::vector<std::string> frames{frame(open, ' ')};
  for (int i = 0; i < 30; ++i) {
    frames.push_back(frame(std::string("B") + kFS + "Item" + std::to_string(i) + kFS + "1000" +
                               kFS + "100" + kFS + "1600" + kFS + "0",
                           static_cast<char>('A' + i)));
  }
  std::size_t sent = 0;
  std::uint64_t expectBytes = 0;
  std::size_t mostQueued = 0;
  QTimer feeder;
  feeder.setInterval(1);
  connect(&feeder, &QTimer::timeout, [&] {
    mostQueued = std::max(mostQueued, line.pendingArrivals());
    if (sent == frames.size() || line.bytesReceived() < expectBytes) return;
    host_->send(frames[sent]);
    expectBytes += frames[sent].size();
    ++sent;
  });
  feeder.start();
  const bool all = host_->waitReplies(frames.size(), 30000);
  feeder.stop();
  QVERIFY2(all, qPrintable(QStringLiteral("%1 of %2 sent, %3 replies")
                               .arg(sent)
                               .arg(frames.size())
                               .arg(host_->replies().size())));

  const std::vector<std::string> replies = host_->replies();
  QCOMPARE(replies.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    QCOMPARE(replies[i].substr(0, 3), frames[i].substr(0, 3));  // STX, sequence, command
    QVERIFY2(replies[i].find("ERROR") == std::string::npos, replies[i].c_str());
  }
  QVERIFY2(mostQueued >= 1, "no frame arrived while another was being handled");
  const QString pane = paneText(w);
  qsizetype at = 0;
  for (int i = 0; i < 30; ++i) {
    at = pane.indexOf(QStringLiteral("Item%1 ").arg(i), at);
    QVERIFY2(at >= 0, qPrintable(QStringLiteral("Item%1 missing or out of order").arg(i)));
  }
}

void MainWindowTest::creaportMakesThePairAndOpensIt() {
  MainWindow& w = start(false);
  QVERIFY(!w.serialLine().isOpen());
  notifier_.boxes.clear();
  auto* creaport = control<QPushButton>("creaport");
  QTest::mouseClick(creaport, Qt::LeftButton);
  // The pair outlives the window; the test ends it itself.
  struct EndPair {
    MainWindow& w;
    ~EndPair() { endPortPair(static_cast<pid_t>(w.startedPair())); }
  } endPair{w};
  QVERIFY(w.startedPair() > 0);
  QVERIFY2(notifier_.boxes.empty(),
           notifier_.boxes.empty() ? "" : qPrintable(notifier_.boxes[0].text));
  QVERIFY(portPairAlive(dir_->path().toStdString()));
  QVERIFY(w.serialLine().isOpen());

  HostEnd host(dir_->path() + "/COM96");
  host.send(frame(std::string("{") + kFS));
  QVERIFY(host.waitReplies(1));

  // Again while the pair lives: no message, the line still answers.
  QTest::mouseClick(creaport, Qt::LeftButton);
  host.send(frame(std::string("{") + kFS, '#'));
  QVERIFY(host.waitReplies(2));
}

void MainWindowTest::instalaportSaysWhereSocatIs() {
  start(false);
  notifier_.boxes.clear();
  QTest::mouseClick(control<QPushButton>("instalaport"), Qt::LeftButton);
  QCOMPARE(notifier_.boxes.size(), 1u);
  QVERIFY2(notifier_.boxes[0].text.contains(QString::fromStdString(socatPath().string())),
           qPrintable(notifier_.boxes[0].text));
}

void MainWindowTest::journalMenuCopiesAndSavesTheRollAsUtf8() {
  MainWindow& w = start(false);
  w.journal().appendLine("Caf\xe9 \x80 5");
  const QString roll = QStringLiteral("Simulador KRV\nCafé € 5");

  emit w.journal().customContextMenuRequested(QPoint(10, 10));
  QTRY_VERIFY(w.journalMenu().isVisible());
  w.journalMenu().hide();

  QVERIFY(choose("copyJournal"));
  QCOMPARE(QGuiApplication::clipboard()->text(), roll);

  notifier_.fileToSave = dir_->filePath("roll.txt");
  QVERIFY(choose("saveJournal"));
  QFile saved(notifier_.fileToSave);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(saved.readAll(), (roll + "\n").toUtf8());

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
  MainWindow& w = start(true);
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas"));

  notifier_.answers = {QStringLiteral("0800:1"), QStringLiteral("*")};
  QVERIFY(choose("faultBusy"));
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas (1)"));
  host_->send(frame(std::string("{") + kFS, '1'));
  QVERIFY(host_->waitReplies(1));
  QCOMPARE(host_->replies()[0], buildReply("\x02"
                                           "1{\x1c",
                                           "0800", "1"));
  QVERIFY(paneText(w).contains("*** FALLA SIMULADA: ocupada, estado 0800 ***"));
  QVERIFY(!paneText(w).contains("APERTURA GAVETA"));             // busy: not run
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas"));  // spent

  QVERIFY(choose("faultDrop"));
  QCOMPARE(notifier_.questions.size(), std::size_t{2});
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas (1)"));
  host_->send(frame(std::string("{") + kFS, '2'));
  // Run, but not answered.
  QVERIFY(spinUntil([&] { return paneText(w).contains("APERTURA GAVETA"); }));
  QVERIFY(paneText(w).contains("*** FALLA SIMULADA: sin respuesta ***"));

  QVERIFY(choose("clearFaults"));
  QCOMPARE(clearFaultsText(), QStringLiteral("Quitar fallas"));
  host_->send(frame(std::string("{") + kFS, '3'));
  QVERIFY(host_->waitReplies(2));
  QCOMPARE(host_->replies()[1], buildReply("\x02"
                                           "3{\x1c",
                                           "0600", "1"));
}

void MainWindowTest::faultMenuRefusesAWrongAnswerAndACancel() {
  MainWindow& w = start(false);
  notifier_.answers = {QStringLiteral("soon")};
  QVERIFY(choose("faultDelay"));
  QCOMPARE(notifier_.boxes.size(), std::size_t{2});  // after the no-port message
  QCOMPARE(notifier_.boxes[1].kind, Box::Error);
  QCOMPARE(notifier_.boxes[1].text,
           QStringLiteral("bad fault 'delay:soon': expected delay:MS[:N]"));
  QVERIFY(choose("faultError0"));  // no answer left: cancelled
  QCOMPARE(notifier_.questions.size(), std::size_t{2});
  QCOMPARE(w.simulator().line().activeFaults(), std::size_t{0});
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
