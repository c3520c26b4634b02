#include "session/printer_session.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/simulator.h"
#include "journal/format.h"
#include "journal/settable_clock.h"
#include "line/serial_port_line.h"
#include "line/tcp_host_line.h"
#include "link/windows1252.h"
#include "net/asio.h"
#include "platform/console.h"
#include "platform/file_memory_store.h"
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "platform/port_setup.h"
#include "platform/regional_settings.h"
#include "platform/system_clock.h"
#include "session/journal_copy.h"
#include "session/memory_texts.h"
#include "session/output_file.h"
#include "session/session_control.h"
#include "session/setup_texts.h"
#include "session/traffic_log.h"

namespace krv {

namespace {

std::string_view withoutBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

// What the session tells its front end, told to the page's window too
// when there is one.
class ObserverTee : public SessionObserver {
 public:
  explicit ObserverTee(SessionObserver& front) : front_(front) {}
  void journalLine(std::string_view line) override {
    front_.journalLine(line);
    if (page) page->journalLine(line);
  }
  void message(MessageKind kind, std::string_view text) override {
    front_.message(kind, text);
    if (page) page->message(kind, text);
  }
  void portStateChanged(PortState state) override {
    front_.portStateChanged(state);
    if (page) page->portStateChanged(state);
  }
  void memoryDirtyChanged(bool dirty) override {
    front_.memoryDirtyChanged(dirty);
    if (page) page->memoryDirtyChanged(dirty);
  }
  void faultsChanged(std::size_t armed) override {
    front_.faultsChanged(armed);
    if (page) page->faultsChanged(armed);
  }
  // The page does not end the program; the front end does.
  void quitRequested() override { front_.quitRequested(); }

  SessionObserver* page = nullptr;

 private:
  SessionObserver& front_;
};

// The front end's share of the paper.
class ObserverSink : public JournalSink {
 public:
  explicit ObserverSink(SessionObserver& observer) : observer_(observer) {}
  void printLine(std::string_view line) override {
    observer_.journalLine(line);
    if (control) control->journalLine(line);
    // In the trace, between the frame that printed it and its reply.
    if (log) log->journal(journalLineToUtf8(line));
  }
  SessionControl* control = nullptr;
  TrafficLog* log = nullptr;

 private:
  SessionObserver& observer_;
};

// The printer writes to whichever end the host uses: the serial line, or
// the TCP endpoint of --listen.
class ActiveLine : public Port {
 public:
  explicit ActiveLine(Port& to) : to_(&to) {}
  void use(Port& to) { to_ = &to; }
  bool write(std::string_view bytes) override { return to_->write(bytes); }
  bool writeAfter(int delayMs, std::string_view bytes) override {
    return to_->writeAfter(delayMs, bytes);
  }

 private:
  Port* to_;
};

struct PrinterSession::Impl {
  Impl(asio::io_context& io, Options o, SessionObserver& obs, SessionParts p)
      : io(io),
        options(std::move(o)),
        observer(obs),
        parts(p),
        clock(p.clock ? *p.clock : ownClock),
        printerClock(clock),
        regional(p.regional ? *p.regional : ownRegional),
        view(observer),
        paper(view, nullptr),
        line(io),
        tcpLine(io),
        pairWatch(io),
        activeLine(line),
        store(options.dir / Simulator::kMemoryFile),
        sim(paper, activeLine, printerClock, regional, store),
        saveTimer(io) {
    if (options.clock) printerClock.set(*options.clock);
    if (options.clockFrozen) printerClock.freeze();
  }
  // A session ended without finish() (a test's) still lets go of its waits.
  ~Impl() {
    observer.page = nullptr;
    web.reset();
    abandonSetups();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void say(MessageKind kind, std::string_view text) {
    const std::string utf8 = messageToUtf8(text);
    observer.message(kind, utf8);
    // A test suite hears what went wrong too, as it happens.
    if (kind != MessageKind::info && control) control->error(utf8);
  }
  // The window speaks Spanish; the command line English.
  bool inWindow() const { return parts.frontEnd == FrontEnd::window; }
  std::string hostPortText(const std::string& path) const {
    return inWindow() ? "Puerto del host: " + path : hostPortLine(path);
  }
  // The set-up's words: the window's, or those of the console's language.
  SetupAudience setupAudience() const {
    if (inWindow()) return SetupAudience::window;
    return consoleLanguage() == ConsoleLanguage::spanish ? SetupAudience::consoleSpanish
                                                         : SetupAudience::consoleEnglish;
  }

  std::string openFiles();
  void watch(OutputFile& file, const char* name, const char* nombre);
  int start();
  std::string claimFolder();
  void wireFaults();
  template <class End>
  void wire(End& end);
  int listenForHost();
  void lineOpened(const std::string& text);
  void lineGone(MessageKind kind, const char* what, const std::string& which);
  int openSerialLine();
  int finish();
  // The one save, for every front end and the control channel: writes the
  // memory file; returns why it failed, or "" with `note` saying what else
  // was done (a damaged file kept aside).
  std::string writeMemory(SaveNote& note);
  // "saved PATH", with the note if there is one.
  std::string savedText(const SaveNote& note) const;
  // Saves and says how it went.
  bool save();
  void createPair();
  void installDriver(const std::filesystem::path& programDir);
  // What a set-up step that starts a program says at once: true when
  // there is a program to wait for.
  bool setupBegun(SetupStep step, const SetupResult& made);
  // Waits for a program the set-up started on a thread of its own, so the
  // printer goes on answering, then says on the loop how it ended.
  void awaitSetup(SetupStep step, SetupResult made);
  void setupEnded(SetupStep step, const SetupResult& made, const SetupOutcome& end);
  // Ends every wait for a set-up program (the programs run on).
  void abandonSetups();
  // A pair this session started is made again when it ends (its socat
  // killed): the host's port and ours would otherwise never come back.
  void adoptPair(const SetupResult& made);
  void watchPair();
  void checkPair();
  void command(std::string_view line);
  void setPort(PortState state);
  // After anything that may change the tables or the faults.
  void refresh();
  std::string noPortText(const std::string& why) const;
  std::string startControl();
  int loadMemory();
  // --save's rule: what is stored as it happens.
  bool writesThrough() const { return options.save == SaveRule::document && readOnly.empty(); }
  // Stores the tables now if they changed (written through: safe from a
  // kill when it returns); a failure is said once. The caller refreshes
  // the views (a frame's save is followed by the frame's own refresh).
  void storeNow();
  // After a change that may wait: stored within a second.
  void storeSoon();
  void storeFailed(const std::string& why);
  // "saved PATH" for a note a write-through save has to give, if any.
  void sayNote(const SaveNote& note);
  std::string noteText(const SaveNote& note) const;
  // "nothing can be saved: ..." in the front end's language.
  std::string readOnlyText() const;

  asio::io_context& io;
  Options options;
  ObserverTee observer;  // the front end, and the page
  SessionParts parts;
  SystemClock ownClock;
  SystemRegionalSettings ownRegional;
  Clock& clock;
  SettableClock printerClock;  // what the printer reads: --clock, the control channel
  const RegionalSettings& regional;
  ObserverSink view;
  JournalCopy paper;  // the --journal file, then the front end
  SerialPortLine line;
  TcpHostLine tcpLine;  // --listen
  asio::steady_timer pairWatch;
  bool remakingPair = false;  // ours ended; made again at each look until it is
  std::string pairFailure;    // why it could not be made again, said once
  ActiveLine activeLine;
  FileMemoryStore store;
  Simulator sim;

  std::unique_ptr<FolderLock> lock;
  OutputFile traceFile;    // --trace
  OutputFile journalFile;  // --journal
  std::optional<TrafficLog> trafficLog;
  std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
  long long pairPid = -1;
  bool started = false;
  bool portWasOpen = false;
  FiscalMemory saved;          // as loaded or last saved
  bool savedKnown = true;      // false after a save failed: the file may hold older tables
  bool memoryStored = false;   // memoria.pf exists (loaded, or saved since)
  std::string readOnly;        // why nothing can be saved (English); empty: it can
  std::string readOnlyFolder;  // the folder that cannot be written, or empty (the file)
  std::string readOnlyWhy;     // and the system's reason
  std::string saveFailed;      // the last save's failure, said once, until one succeeds
  asio::steady_timer saveTimer;
  bool saveTimerArmed = false;
  std::atomic<bool> saveWhenFinished{false};
  std::size_t armed = 0;

  // What the control channel and the host checks are lent of the session.
  struct Lent final : ControlledSession {
    explicit Lent(Impl& owner) : impl(owner) {}
    Simulator& simulator() override { return impl.sim; }
    SettableClock& printerClock() override { return impl.printerClock; }
    JournalSink& paper() override { return impl.paper; }
    SessionSnapshot snapshot() const override {
      std::lock_guard guard(impl.snapshotMutex);
      return impl.shown;
    }
    std::string saveMemory(std::string& path) override {
      SaveNote note;
      if (std::string why = impl.writeMemory(note); !why.empty()) return why;
      path = impl.sim.memoryFile();
      if (!note.empty()) impl.say(MessageKind::info, impl.savedText(note));
      return {};
    }
    void changed() override {
      // A change made by a test suite is the printer's as much as a
      // frame's: stored at once.
      if (impl.writesThrough()) impl.storeNow();
      impl.refresh();
    }
    void quit() override { impl.observer.quitRequested(); }
    bool replyGoingOut() const override {
      return impl.options.listen.empty() ? impl.line.replyGoingOut() : impl.tcpLine.replyGoingOut();
    }
    TrafficLog* trafficLog() override { return impl.trafficLog ? &*impl.trafficLog : nullptr; }
    Impl& impl;
  };
  Lent lent{*this};
  std::unique_ptr<SessionControl> control;  // --control, --check-host or --web
  SessionCommands* commands = nullptr;      // the session, as a page drives it
  std::unique_ptr<SessionWeb> web;          // --web

  // The set-up programs still waited for, and their waiting threads.
  struct SetupWait {
    std::shared_ptr<StartedProgram> program;
    std::thread waiter;
  };
  std::vector<SetupWait> setupWaits;

  mutable std::mutex snapshotMutex;
  SessionSnapshot shown;
};

std::string PrinterSession::Impl::openFiles() {
  if (!options.trace.empty()) {
    if (const std::string why = traceFile.open(options.trace); !why.empty()) {
      return "cannot write the trace file " + pathText(options.trace) + ": " + why;
    }
    watch(traceFile, "trace file", "archivo de trazas");
    trafficLog.emplace([this](std::string_view line) { traceFile.write(line); },
                       [this] {
                         using namespace std::chrono;
                         return static_cast<long long>(
                             duration_cast<milliseconds>(steady_clock::now() - startedAt).count());
                       },
                       formatLocalTime(printerClock.now()));
    view.log = &*trafficLog;
  }
  if (!options.journal.empty()) {
    if (const std::string why = journalFile.open(options.journal); !why.empty()) {
      return "cannot write the journal file " + pathText(options.journal) + ": " + why;
    }
    watch(journalFile, "journal file", "archivo del journal");
    paper.setFile([this](std::string_view text) { journalFile.write(text); });
  }
  return {};
}

// A file that stops taking what is written is said once; the printer goes
// on without it.
void PrinterSession::Impl::watch(OutputFile& file, const char* name, const char* nombre) {
  file.onLost = [this, &file, name, nombre](const std::string& why) {
    const std::string path = file.path().string();
    say(MessageKind::error, inWindow() ? std::string("No se puede escribir el ") + nombre + " " +
                                             path + ": " + why + "; la impresora sigue sin él"
                                       : std::string("cannot write the ") + name + " " + path +
                                             ": " + why + "; the printer goes on without it");
  };
}

std::string PrinterSession::Impl::noPortText(const std::string& why) const {
  const std::string device = line.device();
  if (parts.frontEnd == FrontEnd::window) {
    // The printer's instructions fit its own port only; a port the user
    // named is named back, as what to check.
    const std::string first = options.port.empty()
                                  ? std::string(kNoPortWindow)
                                  : "Puerto " + options.port + " no disponible: revise --port";
    return first + "\n" + device + ": " + why;
  }
  return "cannot open the port " + device + ": " + why +
         "; trying again until it appears (--create-pair makes the pair in the folder, "
         "--port names another device)";
}

int PrinterSession::Impl::start() {
  // What stands in the memory's place is looked at before anything else:
  // a folder, a pipe, a device or a link there is a mistake in the command
  // line, not a printer to start.
  if (const auto kind = notAFile(store.path())) {
    const MemoryRefused refused(pathText(store.path()), *kind);
    say(MessageKind::error,
        inWindow() ? refusalTextEs(refused.where(), refused.kind()) : std::string(refused.what()));
    return kUsageExit;
  }
  std::string why = claimFolder();
  if (why.empty()) why = startControl();
  if (!why.empty()) {
    say(MessageKind::error, why);
    return 1;
  }
  wireFaults();
  const int status = options.listen.empty() ? openSerialLine() : listenForHost();
  if (status == 0 && inWindow() && options.dirMovedFromProgramFolder) {
    // Last, so the status area still shows it once start-up's news are in.
    say(MessageKind::info,
        "Se usa Documentos\\krvsim, no la del programa\n" + pathText(options.dir));
  }
  return status;
}

// The folder's lock, its files and, when asked, its port pair.
std::string PrinterSession::Impl::claimFolder() {
  // Before anything touches the folder: a second simulator on it would
  // end the first one's pair and save over its fiscal memory. A folder
  // that cannot be written is served as it is: nothing is saved there, so
  // simulators that only read it may share it.
  FolderLock::Result locked = FolderLock::acquire(options.dir);
  if (!locked.lock && !locked.readOnly) return locked.error;
  lock = std::move(locked.lock);
  if (!lock) {
    // The system's reason ends the lock's message.
    const std::size_t colon = locked.error.rfind(": ");
    readOnlyFolder = pathText(options.dir);
    readOnlyWhy = colon == std::string::npos ? locked.error : locked.error.substr(colon + 2);
    readOnly = "the folder " + readOnlyFolder + " cannot be written (" + readOnlyWhy + ")";
  } else if (!readOnlyReason(store.path()).empty()) {
    readOnly = pathText(store.path()) + " is read-only";
  }
  if (!readOnly.empty()) {
    say(MessageKind::error,
        readOnlyText() + (inWindow() ? "; la impresora responde, pero no se guarda lo que haga"
                                     : "; the printer answers, but what it does is not kept"));
  } else {
    // A save that a kill interrupted is finished before the memory is read.
    try {
      store.recover();
    } catch (const std::exception& e) {
      say(MessageKind::error, e.what());
    }
    store.onFlushFailed = [this](const std::string& failure) {
      asio::post(io, [this, failure] { storeFailed(failure); });
    };
  }
  if (std::string why = openFiles(); !why.empty()) return why;
  if (!options.createPair) return {};
  const SetupResult made = createPort(options.dir);
  if (!made.missing.empty())
    return setupMissingText(SetupStep::pair, made.missing, setupAudience());
  if (made.started) {
    // Nothing answers yet, so the tool is waited for here: a pair that was
    // not made ends the start as a missing tool does.
    say(MessageKind::info, setupStartedText(SetupStep::pair, made.program, setupAudience()));
    const SetupOutcome end = made.started->wait();
    const std::string said = setupEndedText(SetupStep::pair, made.program, end, setupAudience());
    if (end.kind != SetupOutcome::Kind::done) return said;
    say(MessageKind::info, said);
  }
  if (!made.portReady) return made.message;
  adoptPair(made);
  return {};
}

void PrinterSession::Impl::adoptPair(const SetupResult& made) {
  if (made.startedPid > 0) {
    endPort(pairPid);  // one of ours whose links were gone
    pairPid = made.startedPid;
    watchPair();
  }
  if (!made.hostPort.empty()) {
    {
      std::lock_guard guard(snapshotMutex);
      shown.hostPort = made.hostPort;
    }
    say(MessageKind::info, hostPortText(made.hostPort));
  }
}

void PrinterSession::Impl::watchPair() {
  // As often as the line looks for its port again.
  pairWatch.expires_after(std::chrono::milliseconds(SerialPortLine::kDefaultRetryMs));
  pairWatch.async_wait([this](const ErrorCode& ec) {
    if (!ec) checkPair();
  });
}

void PrinterSession::Impl::checkPair() {
  if (pairPid > 0) {
    const std::string how = portEnded(pairPid);
    if (!how.empty()) {
      pairPid = -1;
      remakingPair = true;
      pairFailure.clear();
      say(MessageKind::error, inWindow()
                                  ? "El par de puertos terminó (" + how + "): se crea de nuevo"
                                  : "the port pair ended (" + how + "): making it again");
    }
  }
  if (remakingPair) {
    const SetupResult made = createPort(options.dir);
    if (made.portReady) {
      remakingPair = false;
      adoptPair(made);
    } else if (made.message != pairFailure) {
      pairFailure = made.message;
      say(MessageKind::error, made.message);
    }
  }
  if (pairPid > 0 || remakingPair) watchPair();
}

void PrinterSession::Impl::wireFaults() {
  // Before the reply of a frame that opened, moved on or closed a document
  // or ran a report: a host that has the reply finds the memory so after
  // any kill.
  sim.onStoreNow = [this] { storeNow(); };
  if (trafficLog || control) {
    TrafficLog* log = trafficLog ? &*trafficLog : nullptr;
    SessionControl* watch = control.get();
    sim.onFault = [log, watch](const std::string& what) {
      if (log) log->fault(what);
      if (watch) watch->faultStruck(what);
    };
  }
  for (const Fault& f : options.faults) sim.shapedPort().addFault(f);
  // The line plays the wire's speed byte by byte; the printer adds only the
  // adapter's latency, once a reply.
  sim.shapedPort().setLatency(options.latencyMs);
  line.setPace(options.pace ? options.baud : 0);
  tcpLine.setPace(options.pace ? options.baud : 0);
  sim.onError() = [this](const std::string& m) { say(MessageKind::error, m); };
}

// The same wiring for either end of the line.
template <class End>
void PrinterSession::Impl::wire(End& end) {
  if (trafficLog || control) {
    TrafficLog* log = trafficLog ? &*trafficLog : nullptr;
    SessionControl* watch = control.get();
    end.setTaps(
        [log, watch](std::string_view bytes) {
          if (log) log->received(bytes);
          if (watch) watch->received(bytes);
        },
        [log, watch](std::string_view bytes) {
          if (log) log->sent(bytes);
          if (watch) watch->sent(bytes);
        });
  }
  end.onReceiverError = [this](const std::string& m) { say(MessageKind::error, m); };
  end.onLost = [this, &end](const std::string& why) {
    lineGone(MessageKind::error,
             inWindow() ? "Puerto perdido: " : "port lost: ", end.device() + " (" + why + ")");
  };
  end.onOpened = [this, &end] {
    const bool again = portWasOpen;
    lineOpened((inWindow() ? (again ? "Puerto recuperado: " : "Puerto abierto: ")
                           : (again ? "port back: " : "port open: ")) +
               end.device());
  };
  end.setReceiver([this](std::string_view received) {
    sim.receive(received);
    refresh();
    storeSoon();
  });
}

void PrinterSession::Impl::lineOpened(const std::string& text) {
  // Whatever half frame the old line left is not the start of a new one.
  sim.framer().reset();
  setPort(PortState::open);
  say(MessageKind::info, text);
}

void PrinterSession::Impl::lineGone(MessageKind kind, const char* what, const std::string& which) {
  setPort(PortState::waiting);
  say(kind, what + which);
}

int PrinterSession::Impl::listenForHost() {
  wire(tcpLine);
  // A host on TCP comes and goes by itself: leaving is news, not a fault.
  tcpLine.onOpened = [this] {
    lineOpened((inWindow() ? "Host conectado: " : "host connected: ") + tcpLine.peer());
  };
  tcpLine.onHostLeft = [this] {
    lineGone(MessageKind::info,
             inWindow() ? "Host desconectado: " : "host disconnected: ", tcpLine.peer());
  };
  tcpLine.onLost = [this](const std::string& why) {
    lineGone(MessageKind::error, inWindow() ? "Conexión del host perdida: " : "host lost: ",
             tcpLine.peer() + " (" + why + ")");
  };
  activeLine.use(tcpLine);
  sim.resetForStart();
  if (const std::string why = tcpLine.listen(options.listen); !why.empty()) {
    say(MessageKind::error, "--listen: " + why);
    return 1;
  }
  {
    std::lock_guard guard(snapshotMutex);
    shown.device = tcpLine.device();
    shown.hostPort = tcpLine.device();
    shown.listening = true;
  }
  setPort(PortState::waiting);  // until a host connects
  say(MessageKind::info,
      (inWindow() ? "Esperando al host en " : "host endpoint: ") + tcpLine.device());
  return loadMemory();
}

int PrinterSession::Impl::openSerialLine() {
  wire(line);
  sim.resetForStart();
  const std::string device =
      options.port.empty() ? printerDevice(options.dir) : portDevice(options.port);
  {
    std::lock_guard guard(snapshotMutex);
    shown.device = device;
  }
  if (const std::string why = line.open(device, options.baud); why.empty()) {
    setPort(PortState::open);
  } else {
    setPort(PortState::waiting);
    say(MessageKind::noPort, noPortText(why));
  }
  return loadMemory();
}

int PrinterSession::Impl::loadMemory() {
  try {
    sim.loadFiscalMemory();
  } catch (const MemoryRefused& e) {
    // Put there since the start looked: refused all the same.
    say(MessageKind::error,
        inWindow() ? refusalTextEs(e.where(), e.kind()) : std::string(e.what()));
    return kUsageExit;
  } catch (const MemoryDamaged& e) {
    say(MessageKind::error, inWindow() ? "Memoria fiscal dañada: " + damageTextEs(e.damage()) +
                                             " Se sigue con lo leído antes; el primer guardado "
                                             "conserva aparte el archivo dañado."
                                       : std::string(e.what()));
  } catch (const std::exception& e) {
    say(MessageKind::error, e.what());
  }
  started = true;
  saved = sim.memory();
  std::error_code ec;
  memoryStored = std::filesystem::exists(store.path(), ec);
  refresh();
  if (web) web->started();
  return 0;
}

int PrinterSession::Impl::finish() {
  int status = 0;
  // The page's window goes first: its thread reads the session.
  observer.page = nullptr;
  web.reset();
  if (control) {
    if (options.checkHost) say(MessageKind::info, "host checks: " + control->checkSummary());
    control->close();
  }
  line.setReceiver({});
  line.close();
  tcpLine.setReceiver({});
  tcpLine.close();
  setPort(PortState::closed);
  saveTimer.cancel();
  if (started && readOnly.empty()) {
    if (options.save == SaveRule::exit || saveWhenFinished) {
      if (!save()) status = 1;
    } else if (options.save == SaveRule::document) {
      // What the last second changed, then everything on the disk.
      storeNow();
      try {
        sim.flushFiscalMemory();
      } catch (const std::exception& e) {
        storeFailed(e.what());
      }
      if (!saveFailed.empty()) status = 1;
    }
  }
  abandonSetups();
  pairWatch.cancel();
  remakingPair = false;
  endPort(pairPid);
  pairPid = -1;
  lock.reset();
  return status;
}

// The control channel, the host checks and the web server, when asked for.
// Returns why the channel or the server cannot listen, or "".
std::string PrinterSession::Impl::startControl() {
  if (options.control.empty() && !options.checkHost && options.web.empty()) return {};
  control = std::make_unique<SessionControl>(io, lent, options.checkHost);
  view.control = control.get();
  if (!options.controlToken.empty()) control->requireToken(options.controlToken);
  if (!options.control.empty()) {
    std::string why;
    const std::string address = control->listen(options.control, options.controlToken, why);
    if (address.empty()) return "--control: " + why;
    say(MessageKind::info, "control: " + address);
  }
  if (!options.web.empty()) {
    if (!parts.web) return "--web: this front end has no web server";
    std::string address;
    std::string why;
    web = parts.web({io, control->channel(), *commands, clock, regional, options}, address, why);
    if (!web) return "--web: " + why;
    observer.page = web->observer();
    say(MessageKind::info, "web: " + address);
  }
  return {};
}

std::string PrinterSession::Impl::writeMemory(SaveNote& note) {
  if (!readOnly.empty()) return readOnlyText();
  try {
    note = sim.saveFiscalMemory();
  } catch (const std::exception& e) {
    saveFailed = e.what();
    savedKnown = false;
    refresh();
    return e.what();
  }
  saved = sim.memory();
  savedKnown = true;
  saveFailed.clear();
  memoryStored = true;
  refresh();
  return {};
}

std::string PrinterSession::Impl::noteText(const SaveNote& note) const {
  return inWindow() ? saveNoteTextEs(note) : saveNoteText(note);
}

std::string PrinterSession::Impl::savedText(const SaveNote& note) const {
  const std::string said = noteText(note);
  return (inWindow() ? "Memoria fiscal guardada en " : "saved ") + sim.memoryFile() +
         (said.empty() ? "" : " (" + said + ")");
}

std::string PrinterSession::Impl::readOnlyText() const {
  if (inWindow()) {
    return "No se puede guardar nada: " + (readOnlyFolder.empty()
                                               ? pathText(store.path()) + " es de solo lectura"
                                               : "no se puede escribir en la carpeta " +
                                                     readOnlyFolder + " (" + readOnlyWhy + ")");
  }
  return "nothing can be saved: " + readOnly;
}

bool PrinterSession::Impl::save() {
  SaveNote note;
  if (const std::string why = writeMemory(note); !why.empty()) {
    say(MessageKind::error,
        (inWindow() && readOnly.empty() ? "No se pudo guardar la memoria fiscal: " : "") + why);
    return false;
  }
  say(MessageKind::info, savedText(note));
  return true;
}

void PrinterSession::Impl::storeNow() {
  // An armed timer is left to find nothing to do: cancelling it each
  // document would cost more than its one wake a second.
  if (!writesThrough() || !started || (savedKnown && sim.memory() == saved)) return;
  SaveNote note;
  try {
    note = sim.recordFiscalMemory();
  } catch (const std::exception& e) {
    storeFailed(e.what());
    return;
  }
  saved = sim.memory();
  savedKnown = true;
  memoryStored = true;
  // Once it works again, a later failure is news again.
  saveFailed.clear();
  sayNote(note);
}

void PrinterSession::Impl::storeSoon() {
  if (!writesThrough() || saveTimerArmed || (savedKnown && sim.memory() == saved)) return;
  // Items of an open document come in bursts: one save for the burst,
  // within a second of its first change.
  saveTimerArmed = true;
  saveTimer.expires_after(std::chrono::seconds(1));
  saveTimer.async_wait([this](const ErrorCode& ec) {
    saveTimerArmed = false;
    if (ec) return;
    storeNow();
    refresh();
  });
}

void PrinterSession::Impl::storeFailed(const std::string& why) {
  savedKnown = false;
  const bool news = saveFailed != why;
  saveFailed = why;
  refresh();
  if (news) {
    say(MessageKind::error,
        inWindow() ? "No se pudo guardar la memoria fiscal: " + why +
                         "; se intenta de nuevo con el próximo cambio"
                   : "cannot save the fiscal memory: " + why + "; trying again at the next change");
  }
}

void PrinterSession::Impl::sayNote(const SaveNote& note) {
  // Written through, saves are not news; what one did besides is, once.
  if (!note.empty()) say(MessageKind::info, savedText(note));
}

void PrinterSession::Impl::createPair() {
  // A pair of ours that ended is let go first, its links with it.
  if (pairPid > 0 && !portEnded(pairPid).empty()) pairPid = -1;
  SetupResult made = createPort(options.dir);
  if (setupBegun(SetupStep::pair, made)) {
    awaitSetup(SetupStep::pair, std::move(made));
    return;
  }
  if (!made.message.empty()) {
    say(made.portReady ? MessageKind::info : MessageKind::error, made.message);
  }
  if (made.portReady) remakingPair = false;
  adoptPair(made);
}

void PrinterSession::Impl::installDriver(const std::filesystem::path& programDir) {
  SetupResult made = installPort(programDir);
  if (setupBegun(SetupStep::driver, made)) {
    awaitSetup(SetupStep::driver, std::move(made));
  } else if (!made.message.empty()) {
    say(made.portReady ? MessageKind::info : MessageKind::error, made.message);
  }
}

bool PrinterSession::Impl::setupBegun(SetupStep step, const SetupResult& made) {
  if (!made.missing.empty()) {
    say(MessageKind::error, setupMissingText(step, made.missing, setupAudience()));
    return false;
  }
  if (!made.started) return false;
  say(MessageKind::info, setupStartedText(step, made.program, setupAudience()));
  return true;
}

void PrinterSession::Impl::awaitSetup(SetupStep step, SetupResult made) {
  // Waits already over stay until the end; a click each is few.
  std::shared_ptr<StartedProgram> program = made.started;
  std::thread waiter([this, step, made = std::move(made)] {
    const SetupOutcome end = made.started->wait();
    asio::post(io, [this, step, made, end] { setupEnded(step, made, end); });
  });
  setupWaits.push_back({std::move(program), std::move(waiter)});
}

void PrinterSession::Impl::setupEnded(SetupStep step, const SetupResult& made,
                                      const SetupOutcome& end) {
  if (end.kind == SetupOutcome::Kind::abandoned) return;
  const std::string said = setupEndedText(step, made.program, end, setupAudience());
  if (end.kind != SetupOutcome::Kind::done) {
    say(MessageKind::error, said);
    return;
  }
  say(MessageKind::info, said);
  // The pair exists: the host's end is named, and the line, which looks
  // for its port again and again, opens it.
  if (step == SetupStep::pair && made.portReady) {
    remakingPair = false;
    adoptPair(made);
  }
}

void PrinterSession::Impl::abandonSetups() {
  for (SetupWait& w : setupWaits) w.program->abandon();
  for (SetupWait& w : setupWaits) {
    if (w.waiter.joinable()) w.waiter.join();
  }
  setupWaits.clear();
}

void PrinterSession::Impl::command(std::string_view text) {
  const std::string_view cmd = withoutBlanks(text);
  if (cmd.empty()) return;
  if (cmd == "save") {
    save();
  } else if (cmd == "debug on" || cmd == "debug off") {
    sim.setDebug(cmd == "debug on");
    refresh();
    // Said back, so a script knows from which frame on the traces apply.
    say(MessageKind::info, cmd);
  } else if (cmd == "quit") {
    observer.quitRequested();
  } else {
    say(MessageKind::error,
        "unknown command '" + std::string(cmd) + "': use save, debug on, debug off or quit");
  }
}

void PrinterSession::Impl::setPort(PortState state) {
  if (state == PortState::open) portWasOpen = true;
  {
    std::lock_guard guard(snapshotMutex);
    if (shown.port == state) return;
    shown.port = state;
  }
  observer.portStateChanged(state);
}

void PrinterSession::Impl::refresh() {
  const FiscalMemory now = sim.memory();
  const bool dirty = !savedKnown || now != saved;
  std::vector<Fault> armed;
  for (const Fault& f : sim.shapedPort().faults()) {
    if (f.remaining != 0) armed.push_back(f);
  }
  bool dirtyChanged = false;
  bool faultsChanged = false;
  {
    std::lock_guard guard(snapshotMutex);
    // A first save in a fresh folder changes the memory's row but not
    // whether it has changes: views re-read it all the same.
    const bool damaged = !sim.memoryWhole();
    dirtyChanged = shown.memoryDirty != dirty || shown.memoryStored != memoryStored ||
                   shown.memoryDamaged != damaged || shown.saveFailed != saveFailed ||
                   shown.readOnly != readOnly;
    shown.memoryStored = memoryStored;
    shown.memoryDamaged = damaged;
    shown.saveFailed = saveFailed;
    shown.readOnly = readOnly;
    shown.saveRule = options.save;
    // As the user reads them: a drop-every's count of frames seen is no change.
    faultsChanged = !std::ranges::equal(shown.armedFaults, armed, {}, faultText, faultText);
    shown.memoryDirty = dirty;
    shown.debug = sim.debugOn();
    shown.memory = now;
    shown.armedFaults = armed;
  }
  if (dirtyChanged) observer.memoryDirtyChanged(dirty);
  if (faultsChanged) observer.faultsChanged(armed.size());
}

PrinterSession::PrinterSession(asio::io_context& io, Options options, SessionObserver& observer,
                               SessionParts parts)
    : impl_(std::make_unique<Impl>(io, std::move(options), observer, parts)) {
  impl_->commands = this;
}

PrinterSession::~PrinterSession() = default;

int PrinterSession::start() {
  return impl_->start();
}

int PrinterSession::finish() {
  return impl_->finish();
}

void PrinterSession::save() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->save(); });
}

void PrinterSession::saveAtEnd() {
  impl_->saveWhenFinished = true;
}

void PrinterSession::setDebug(bool on) {
  asio::post(impl_->io, [impl = impl_.get(), on] {
    impl->sim.setDebug(on);
    impl->refresh();
  });
}

void PrinterSession::addFault(Fault fault) {
  asio::post(impl_->io, [impl = impl_.get(), f = std::move(fault)]() mutable {
    impl->sim.shapedPort().addFault(std::move(f));
    impl->refresh();
  });
}

void PrinterSession::clearFaults() {
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->sim.shapedPort().clearFaults();
    impl->refresh();
  });
}

void PrinterSession::createPair() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->createPair(); });
}

void PrinterSession::installDriver(std::filesystem::path programDir) {
  asio::post(impl_->io,
             [impl = impl_.get(), dir = std::move(programDir)] { impl->installDriver(dir); });
}

void PrinterSession::command(std::string line) {
  asio::post(impl_->io, [impl = impl_.get(), l = std::move(line)] { impl->command(l); });
}

std::string hostPortLine(std::string_view path) {
  return "host port: " + std::string(path);
}

SessionSnapshot PrinterSession::snapshot() const {
  std::lock_guard guard(impl_->snapshotMutex);
  return impl_->shown;
}

}  // namespace krv
