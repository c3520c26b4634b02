#include "app/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStringDecoder>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <exception>
#include <iterator>

#include "app/find_bar.h"
#include "app/fiscal_memory_view.h"
#include "app/notifier.h"
#include "link/faults.h"
#include "platform/cp1252.h"
#include "platform/port_pair.h"
#include "platform/port_setup.h"
#include "platform/system_clock.h"
#include "session/journal_copy.h"

namespace krv {

namespace {

constexpr const char* kNoPort = "Puerto no definido: Ejecute Instalar Puerto y luego crear puerto";

// Messages from the core are ASCII, from the system UTF-8, and from a
// command's fields Windows-1252; show each as it was meant.
QString messageText(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return utf8.hasError() ? fromCp1252(bytes) : text;
}

// The faults the journal menu offers. What the tester types goes after
// `prefix` and through the same parser as --fault, so both take the same
// forms and say the same when one is wrong.
struct FaultChoice {
  const char* name;
  const char* text;
  const char* prefix;
  const char* question;
  const char* offered;
};
constexpr FaultChoice kFaultChoices[] = {
    {"faultDrop", "Sin respuesta...", "drop:", "Tramas sin respuesta (N, * = siempre):", "1"},
    {"faultDropEvery", "Sin respuesta cada N tramas...",
     "drop-every:", "Sin respuesta a una de cada N tramas:", "3"},
    {"faultChecksum", "Checksum erróneo...", "checksum:", "Tramas (N, * = siempre):", "1"},
    {"faultDelay", "Respuesta demorada...", "delay:", "Demora en ms[:tramas]:", "400"},
    {"faultSplit", "Respuesta cortada...",
     "split:", "Pausa entre las dos partes en ms[:tramas]:", "300"},
    {"faultError0", "ERROR 0 forzado...",
     "error0:", "Comando (un carácter o #código)[:tramas]; sin tramas, siempre:", "B:1"},
    {"faultBusy", "Impresora ocupada...",
     "busy:", "Palabra de estado (4 caracteres)[:tramas]:", "0800:1"},
};

// The room a control leaves for its text at its designed size.
int textRoom(QAbstractButton* b) {
  if (auto* box = qobject_cast<QCheckBox*>(b)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
  }
  return b->width() - 4;
}

// Smaller type rather than a clipped label, where the face is wider.
void fitText(QAbstractButton* b) {
  QFont font = b->font();
  while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(b->text()) > textRoom(b)) {
    font.setPixelSize(font.pixelSize() - 1);
    b->setFont(font);
  }
}

}  // namespace

MainWindow::MainWindow(WindowConfig config, Notifier& notifier, QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      notifier_(notifier),
      regional_(config_.locale ? config_.locale : [] { return QLocale::system(); }),
      hostPort_(config_.hostPort) {
  if (!config_.clock) {
    ownClock_ = std::make_unique<SystemClock>();
    config_.clock = ownClock_.get();
  }
  buildControls();
  buildJournalMenu();
  sink_ = std::make_unique<PaneSink>(*Mem_);
  journalCopy_ = std::make_unique<JournalCopy>(*sink_, config_.journalFile);
  store_ = std::make_unique<FileMemoryStore>(config_.dir / Simulator::kMemoryFile);
  sim_ = std::make_unique<Simulator>(*journalCopy_, ser_, *config_.clock, regional_, *store_);
  sim_->onError() = [this](const std::string& message) { showError(message); };

  ser_.setReceiver([this](std::string_view received) { sim_->serRxChar(received); });
  connect(&ser_, &SerialLine::receiverFailed, this,
          [this](const QString& message) { showError(message); });
  connect(&ser_, &SerialLine::lost, this, [this](const QString& message) {
    portWaiting_ = true;
    status_->say(message, true);
    notifier_.notice(this, message);
    refreshStatus();
  });
  connect(&ser_, &SerialLine::restored, this, [this](const QString& message) {
    portWaiting_ = false;
    sim_->link().reset();
    status_->say(message);
    notifier_.notice(this, message);
    refreshStatus();
  });
  // Frames change the memory and spend faults many times a second; the
  // status follows at a reading pace.
  statusTimer_.setInterval(250);
  connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::refreshStatus);
  statusTimer_.start();
}

MainWindow::~MainWindow() {
  // The port goes first, so no arrival reaches a half-destroyed simulator;
  // then the pair "Crear Puerto" made, which nobody else would end.
  ser_.setReceiver({});
  ser_.close();
  if (startedPair_ > 0) endPortPair(static_cast<pid_t>(startedPair_));
}

void MainWindow::refreshStatus() {
  WindowStatus now;
  now.device = config_.device;
  now.port = ser_.isOpen()  ? WindowStatus::Port::open
             : portWaiting_ ? WindowStatus::Port::waiting
                            : WindowStatus::Port::closed;
  now.hostPort = hostPort_;
  now.memoryDirty = memoryDirty();
  for (const Fault& f : sim_->line().faults()) {
    if (f.remaining != 0) now.faults << faultName(f);
  }
  status_->showStatus(now);
}

void MainWindow::markMemorySaved() {
  const EngineState& s = sim_->state();
  savedTables_ = {s.docTotals, s.invoiceTotals, s.counters, s.creditTotals};
}

bool MainWindow::memoryDirty() {
  const EngineState& s = sim_->state();
  return savedTables_ !=
         std::array<Table, 4>{s.docTotals, s.invoiceTotals, s.counters, s.creditTotals};
}

void MainWindow::buildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("SIM KRV 0.9"));
  // The icon of the desktop entry and the package.
  setWindowIcon(QIcon(QStringLiteral(":/krvsim.png")));
  // The strip's texts were fitted to a narrow 11-pixel face; a condensed
  // one keeps them inside the designed sizes where that face is missing.
  QFont face = font();
  face.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
                    QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                    face.family()});
  face.setPixelSize(11);
  setFont(face);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);

  Mem_ = new JournalView(this);
  Mem_->setObjectName(QStringLiteral("Mem"));

  // The strip keeps its designed pixel positions; only the pane stretches.
  Panel1_ = new QFrame(this);
  Panel1_->setObjectName(QStringLiteral("Panel1"));
  Panel1_->setFrameShape(QFrame::StyledPanel);
  Panel1_->setFixedHeight(41);

  auto button = [this](const char* name, const char* text, QRect where) {
    auto* b = new QPushButton(QString::fromLatin1(text), Panel1_);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(where);
    return b;
  };
  Button1_ = button("Button1", "Conectar", {8, 8, 65, 25});
  Button1_->hide();
  Guardar_ = button("Guardar", "Guardar", {80, 8, 57, 25});
  creaport_ = button("creaport", "Crear Puerto", {208, 8, 73, 25});
  instalaport_ = button("instalaport", "Instalar Puerto", {288, 8, 89, 25});
  db_ = new QCheckBox(QStringLiteral("debug"), Panel1_);
  db_->setObjectName(QStringLiteral("db"));
  db_->setGeometry(144, 8, 49, 17);

  for (QAbstractButton* b : Panel1_->findChildren<QAbstractButton*>()) fitText(b);

  findBar_ = new FindBar(*Mem_, this);
  status_ = new StatusArea(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Mem_, 1);
  layout->addWidget(findBar_);
  layout->addWidget(Panel1_);
  layout->addWidget(status_);

  // Nothing is cut off: the strip's last button ends at 377, and the pane
  // keeps a few rows of paper.
  Panel1_->setMinimumWidth(instalaport_->geometry().right() + 5);
  Mem_->setMinimumHeight(8 * Mem_->fontMetrics().height());

  auto shortcut = [this](QKeySequence keys, auto slot) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
  };
  shortcut(QKeySequence::Find, [this] { findBar_->open(); });
  shortcut(QKeySequence::FindNext, [this] { findBar_->findNext(false); });
  shortcut(QKeySequence::FindPrevious, [this] { findBar_->findNext(true); });

  setTabOrder(Button1_, creaport_);
  setTabOrder(creaport_, instalaport_);
  setTabOrder(instalaport_, Guardar_);
  setTabOrder(Guardar_, db_);
  setTabOrder(db_, Mem_);

  connect(Button1_, &QPushButton::clicked, this, &MainWindow::Button1Click);
  connect(Guardar_, &QPushButton::clicked, this, &MainWindow::GuardarClick);
  connect(db_, &QCheckBox::clicked, this, &MainWindow::dbClick);
  connect(creaport_, &QPushButton::clicked, this, &MainWindow::creaportClick);
  connect(instalaport_, &QPushButton::clicked, this, &MainWindow::instalaportClick);

  // Designed at 96 dpi: a 382 x 568 client area (the pane 382 x 527 above
  // the 41-pixel strip) inside a 398 x 607 frame at (200, 117). The status
  // area adds its own height below, so the pane and the strip keep theirs.
  resize(382, 568 + status_->sizeHint().height());
  move(200, 117);
}

void MainWindow::buildJournalMenu() {
  journalMenu_ = new QMenu(this);
  journalMenu_->setObjectName(QStringLiteral("journalMenu"));
  auto add = [](QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  copySelection_ = add(journalMenu_, "copySelection", QStringLiteral("Copiar selección"));
  copySelection_->setShortcut(QKeySequence::Copy);
  connect(copySelection_, &QAction::triggered, this, &MainWindow::copySelection);
  connect(add(journalMenu_, "copyJournal", QStringLiteral("Copiar journal")), &QAction::triggered,
          this, &MainWindow::copyJournal);
  QAction* find = add(journalMenu_, "find", QStringLiteral("Buscar..."));
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, this, [this] { findBar_->open(); });
  connect(add(journalMenu_, "saveJournal", QStringLiteral("Guardar journal como...")),
          &QAction::triggered, this, &MainWindow::saveJournal);
  journalMenu_->addSeparator();
  connect(add(journalMenu_, "fiscalMemory", QStringLiteral("Memoria fiscal...")),
          &QAction::triggered, this, [this] {
            FiscalMemoryView& view = fiscalMemoryView();
            view.show();
            view.raise();
          });
  QMenu* faults = journalMenu_->addMenu(QStringLiteral("Fallas simuladas"));
  faults->setObjectName(QStringLiteral("faultMenu"));
  for (int i = 0; i < static_cast<int>(std::size(kFaultChoices)); ++i) {
    const FaultChoice& c = kFaultChoices[i];
    connect(add(faults, c.name, QString::fromUtf8(c.text)), &QAction::triggered, this,
            [this, i] { addFault(i); });
  }
  faults->addSeparator();
  clearFaults_ = add(faults, "clearFaults", QStringLiteral("Quitar fallas"));
  connect(clearFaults_, &QAction::triggered, this, &MainWindow::clearFaults);
  // The count tells the tester what is still armed; nothing on the paper
  // does until a fault strikes.
  connect(journalMenu_, &QMenu::aboutToShow, this, [this] {
    const std::size_t armed = sim_->line().activeFaults();
    clearFaults_->setText(armed ? QStringLiteral("Quitar fallas (%1)").arg(armed)
                                : QStringLiteral("Quitar fallas"));
    clearFaults_->setEnabled(armed > 0);
    copySelection_->setEnabled(Mem_->hasSelection());
  });

  Mem_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the position in its viewport's coordinates.
  connect(Mem_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { journalMenu_->popup(Mem_->viewport()->mapToGlobal(at)); });
}

FiscalMemoryView& MainWindow::fiscalMemoryView() {
  if (!memoryView_) {
    memoryView_ = new FiscalMemoryView(
        [this] {
          const EngineState& s = sim_->state();
          return FiscalTablesView{s.docTotals, s.invoiceTotals, s.counters, s.creditTotals};
        },
        [this] { return regional_.separators().decimal; }, this);
  }
  return *memoryView_;
}

void MainWindow::copyJournal() {
  QGuiApplication::clipboard()->setText(Mem_->text());
}

void MainWindow::copySelection() {
  if (Mem_->hasSelection()) QGuiApplication::clipboard()->setText(Mem_->selectedText());
}

void MainWindow::saveJournal() {
  QString name = notifier_.saveFileName(this, QStringLiteral("Guardar journal como"),
                                        QString::fromStdString(config_.dir.string()));
  if (name.isEmpty()) return;
  // A name typed without an extension gets the one the filter promised.
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".txt");
  QSaveFile file(name);
  const QByteArray text = (Mem_->text() + QLatin1Char('\n')).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    showError(QStringLiteral("No se pudo guardar %1: %2").arg(name, file.errorString()));
    return;
  }
  status_->say(QStringLiteral("Journal guardado en %1").arg(name));
}

void MainWindow::addFault(int kind) {
  const FaultChoice& c = kFaultChoices[kind];
  QString numbers = QString::fromLatin1(c.offered);
  if (!notifier_.askText(this, QString::fromUtf8(c.question), numbers)) return;
  std::string why;
  const std::string written = c.prefix + numbers.trimmed().toStdString();
  auto fault = parseFault(written, why);
  if (!fault) {
    // The parser speaks the command line's language; the window says it
    // in its own, with the form the question asked for.
    QString asked = QString::fromUtf8(c.question);
    if (asked.endsWith(QLatin1Char(':'))) asked.chop(1);
    showError(QStringLiteral("Falla no válida: «%1». Se pide: %2")
                  .arg(QString::fromStdString(written), asked));
    return;
  }
  sim_->line().addFault(std::move(*fault));
  refreshStatus();
}

void MainWindow::clearFaults() {
  sim_->line().clearFaults();
  refreshStatus();
}

template <typename Handler>
void MainWindow::guarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    showError(std::string(e.what()));
  }
}

void MainWindow::showError(const std::string& message) {
  showError(messageText(message));
}

void MainWindow::showError(const QString& message) {
  status_->say(message, true);
  notifier_.error(this, message);
}

void MainWindow::FormCreate() {
  guarded([this] {
    sim_->resetForStart();
    openPort();
    sim_->loadFiscalMemory();
  });
  // What a bad line left loaded counts as the file's content too.
  markMemorySaved();
  refreshStatus();
}

void MainWindow::openPort() {
  const QString why = ser_.open(config_.device, config_.baud);
  sim_->link().reset();
  if (!why.isEmpty()) notifier_.message(this, QString::fromLatin1(kNoPort));
}

void MainWindow::GuardarClick() {
  std::string note;
  try {
    note = sim_->saveFiscalMemory();
  } catch (const std::exception& e) {
    showError(QStringLiteral("No se pudo guardar la memoria fiscal: ") + messageText(e.what()));
    return;
  }
  markMemorySaved();
  status_->say(QStringLiteral("Memoria fiscal guardada en %1")
                   .arg(QString::fromStdString(sim_->memoryFile())));
  if (!note.empty()) notifier_.notice(this, messageText(note));
  refreshStatus();
}

void MainWindow::dbClick() {
  guarded([this] { sim_->setDebug(db_->isChecked()); });
}

void MainWindow::Button1Click() {
  guarded([this] { openPort(); });
}

void MainWindow::creaportClick() {
  guarded([this] {
    const SetupResult result = createPort(config_.dir);
    if (result.startedPid > 0) startedPair_ = result.startedPid;
    if (!result.message.empty()) notifier_.message(this, QString::fromStdString(result.message));
    if (result.portReady) {
      hostPort_ = QString::fromStdString(portPairPaths(config_.dir).hostEnd.string());
      status_->say(QStringLiteral("Puerto del host: %1").arg(hostPort_));
    }
    // A second click finds the pair alive and the port already open.
    if (result.portReady && !ser_.isOpen()) openPort();
  });
  refreshStatus();
}

void MainWindow::instalaportClick() {
  guarded([this] {
    const SetupResult result = installPort(config_.programDir);
    if (!result.message.empty()) notifier_.message(this, QString::fromStdString(result.message));
  });
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) regional_.refresh();
  QWidget::changeEvent(event);
}

}  // namespace krv
