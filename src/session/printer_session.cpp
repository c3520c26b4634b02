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
#include "session/output_file.h"
#include "session/session_control.h"
#include "session/traffic_log.h"

namespace krv {

namespace {

// What a failure raised is, as data when it carries its own.
Failure failureOf(const std::exception& e) {
  if (const auto* typed = dynamic_cast<const FailureError*>(&e)) return typed->failure();
  if (const auto* refused = dynamic_cast<const MemoryRefused*>(&e)) {
    return Failure::refusing(refused->where(), refused->kind());
  }
  return Failure::saying(e.what());
}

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
  void event(const SessionEvent& event) override {
    front_.event(event);
    if (page) page->event(event);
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
  Impl(asio::io_context& io, SessionOptions o, SessionObserver& obs, SessionParts p)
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

  void say(SessionEvent event) {
    // A raised failure's own text may hold the printer's code page.
    if (event.failure && event.failure->kind == Failure::Kind::said) {
      event.failure->detail = messageToUtf8(event.failure->detail);
    }
    observer.event(event);
    // A test suite hears what went wrong too, as it happens, in the front
    // end's words.
    if (event.kind() != MessageKind::info && control) control->error(wordsFor(event));
  }
  // The front end's words for `event`, for the control channel; without
  // them, the failure's own text or the subject.
  std::string wordsFor(const SessionEvent& event) const {
    if (parts.words) return parts.words(event);
    return event.failure && !event.failure->detail.empty() ? event.failure->detail : event.subject;
  }
  void say(SessionEvent::What what, std::string subject = {}, std::optional<Failure> why = {}) {
    say({what, std::move(subject), {}, std::move(why)});
  }
  // The memory file did not load: a damaged one said with what is wrong
  // in it, any other failure as data.
  void loadFailed(const std::exception& e) {
    SessionEvent failed{SessionEvent::What::loadFailed, pathText(store.path())};
    if (const auto* damaged = dynamic_cast<const MemoryDamaged*>(&e)) {
      failed.damage = damaged->damage();
    } else {
      failed.failure = failureOf(e);
    }
    say(std::move(failed));
  }

  // Each returns the event that ends the start, if one does.
  std::optional<SessionEvent> openFiles();
  void watch(OutputFile& file, SessionEvent::File which);
  int start();
  std::optional<SessionEvent> claimFolder();
  void wireFaults();
  template <class End>
  void wire(End& end);
  int listenForHost();
  void lineOpened(SessionEvent::What what, const std::string& which);
  void lineGone(SessionEvent::What what, const std::string& which, std::optional<Failure> why);
  int openSerialLine();
  int finish();
  // The one save, for every front end and the control channel: writes the
  // memory file; returns the event that says why it failed, or none with
  // `note` saying what else was done (a damaged file kept aside).
  std::optional<SessionEvent> writeMemory(SaveNote& note);
  SessionEvent savedEvent(const SaveNote& note) const;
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
  std::optional<SessionEvent> startControl();
  int loadMemory();
  // --save's rule: what is stored as it happens.
  bool writesThrough() const { return options.save == SaveRule::document && !readOnly; }
  // Stores the tables now if they changed (written through: safe from a
  // kill when it returns); a failure is said once. The caller refreshes
  // the views (a frame's save is followed by the frame's own refresh).
  void storeNow();
  // After a change that may wait: stored within a second.
  void storeSoon();
  void storeFailed(const Failure& why);
  // "saved PATH" for a note a write-through save has to give, if any.
  void sayNote(const SaveNote& note);
  // Why nothing can be saved, as `what` says it.
  SessionEvent readOnlyEvent(SessionEvent::What what) const;
  // What the pair's set-up said, if anything: news when the port is ready,
  // else why not.
  static SessionEvent pairSetupEvent(const SetupResult& made) {
    SessionEvent e{SessionEvent::What::pairSetup};
    e.pairNote = made.note;
    e.on = made.portReady;
    return e;
  }
  // The same failure said again is not said twice.
  static std::string noteKey(const std::optional<PairNote>& note) {
    if (!note) return {};
    return std::to_string(static_cast<int>(note->kind)) + note->path + "|" + note->other + "|" +
           note->how + "|" + std::to_string(note->code.value());
  }
  // A set-up `step` and the program it is about.
  static SessionEvent setupEvent(SessionEvent::What what, SetupStep step, std::string program);

  asio::io_context& io;
  SessionOptions options;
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
  FiscalMemory saved;         // as loaded or last saved
  bool savedKnown = true;     // false after a save failed: the file may hold older tables
  bool memoryStored = false;  // memoria.pf exists (loaded, or saved since)
  // Why nothing can be saved: the folder that cannot be written, with the
  // system's reason, or the file that is read-only; none: it can.
  struct ReadOnly {
    std::string where;
    std::optional<Failure> folderWhy;
  };
  std::optional<ReadOnly> readOnly;
  std::string readOnlyText;  // as the front end says it, for the views and the channel
  std::string saveFailed;    // the last save's failure, said once, until one succeeds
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
      // The channel's answer says why in the front end's words.
      if (std::optional<SessionEvent> why = impl.writeMemory(note)) {
        return impl.wordsFor(*why);
      }
      path = impl.sim.memoryFile();
      if (!note.empty()) impl.say(impl.savedEvent(note));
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

std::optional<SessionEvent> PrinterSession::Impl::openFiles() {
  using File = SessionEvent::File;
  if (!options.trace.empty()) {
    if (std::optional<Failure> why = traceFile.open(options.trace)) {
      return SessionEvent{
          SessionEvent::What::fileRefused, pathText(options.trace), {}, why, File::trace};
    }
    watch(traceFile, File::trace);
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
    if (std::optional<Failure> why = journalFile.open(options.journal)) {
      return SessionEvent{
          SessionEvent::What::fileRefused, pathText(options.journal), {}, why, File::journal};
    }
    watch(journalFile, File::journal);
    paper.setFile([this](std::string_view text) { journalFile.write(text); });
  }
  return std::nullopt;
}

// A file that stops taking what is written is said once; the printer goes
// on without it.
void PrinterSession::Impl::watch(OutputFile& file, SessionEvent::File which) {
  file.onLost = [this, &file, which](const Failure& why) {
    say({SessionEvent::What::fileLost, file.path().string(), {}, why, which});
  };
}

int PrinterSession::Impl::start() {
  // What stands in the memory's place is looked at before anything else:
  // a folder, a pipe, a device or a link there is a mistake in the command
  // line, not a printer to start.
  if (const auto kind = notAFile(store.path())) {
    SessionEvent refused{SessionEvent::What::memoryRefused, pathText(store.path())};
    refused.notAFile = *kind;
    say(std::move(refused));
    return kUsageExit;
  }
  std::optional<SessionEvent> refused = claimFolder();
  if (!refused) refused = startControl();
  if (refused) {
    say(std::move(*refused));
    return 1;
  }
  wireFaults();
  const int status = options.listen.empty() ? openSerialLine() : listenForHost();
  if (status == 0 && options.dirMovedFromProgramFolder) {
    // Last, so the status area still shows it once start-up's news are in.
    say(SessionEvent::What::folderMoved, pathText(options.dir));
  }
  return status;
}

// The folder's lock, its files and, when asked, its port pair.
std::optional<SessionEvent> PrinterSession::Impl::claimFolder() {
  // Before anything touches the folder: a second simulator on it would
  // end the first one's pair and save over its fiscal memory. A folder
  // that cannot be written is served as it is: nothing is saved there, so
  // simulators that only read it may share it.
  FolderLock::Result locked = FolderLock::acquire(options.dir);
  if (!locked.lock && !locked.readOnly) {
    return SessionEvent{
        SessionEvent::What::folderRefused, pathText(options.dir), {}, locked.failure};
  }
  lock = std::move(locked.lock);
  if (!lock) {
    readOnly = ReadOnly{pathText(options.dir), locked.failure};
  } else if (readOnlyReason(store.path())) {
    readOnly = ReadOnly{pathText(store.path()), std::nullopt};
  }
  if (readOnly) {
    readOnlyText = wordsFor(readOnlyEvent(SessionEvent::What::saveRefused));
    say(readOnlyEvent(SessionEvent::What::readOnly));
  } else {
    // A save that a kill interrupted is finished before the memory is read.
    try {
      store.recover();
    } catch (const std::exception& e) {
      loadFailed(e);
    }
    store.onFlushFailed = [this](const Failure& failure) {
      asio::post(io, [this, failure] { storeFailed(failure); });
    };
  }
  if (std::optional<SessionEvent> refused = openFiles()) return refused;
  if (!options.createPair) return std::nullopt;
  const SetupResult made = createPort(options.dir);
  if (!made.missing.empty())
    return setupEvent(SessionEvent::What::setupMissing, SetupStep::pair, made.missing);
  if (made.started) {
    // Nothing answers yet, so the tool is waited for here: a pair that was
    // not made ends the start as a missing tool does.
    say(setupEvent(SessionEvent::What::setupStarted, SetupStep::pair, made.program));
    SessionEvent ended = setupEvent(SessionEvent::What::setupEnded, SetupStep::pair, made.program);
    ended.outcome = made.started->wait();
    if (ended.outcome->kind != SetupOutcome::Kind::done) return ended;
    say(std::move(ended));
  }
  if (!made.portReady) return pairSetupEvent(made);
  adoptPair(made);
  return std::nullopt;
}

SessionEvent PrinterSession::Impl::setupEvent(SessionEvent::What what, SetupStep step,
                                              std::string program) {
  SessionEvent e{what, std::move(program)};
  e.step = step;
  return e;
}

SessionEvent PrinterSession::Impl::readOnlyEvent(SessionEvent::What what) const {
  SessionEvent e{what, readOnly->where, {}, readOnly->folderWhy};
  e.on = readOnly->folderWhy.has_value();  // the folder, not the file
  return e;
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
    say(SessionEvent::What::hostPort, made.hostPort);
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
      say({SessionEvent::What::pairEnded, {}, how});
    }
  }
  if (remakingPair) {
    const SetupResult made = createPort(options.dir);
    if (made.portReady) {
      remakingPair = false;
      adoptPair(made);
    } else if (const std::string failure = noteKey(made.note); failure != pairFailure) {
      pairFailure = failure;
      say(pairSetupEvent(made));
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
  sim.onError() = [this](const std::string& m) {
    say(SessionEvent::What::receiverError, {}, Failure::saying(m));
  };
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
  end.onReceiverError = [this](const std::string& m) {
    say(SessionEvent::What::receiverError, {}, Failure::saying(m));
  };
  end.onLost = [this, &end](const Failure& why) {
    lineGone(SessionEvent::What::portLost, end.device(), why);
  };
  end.onOpened = [this, &end] {
    lineOpened(portWasOpen ? SessionEvent::What::portBack : SessionEvent::What::portOpen,
               end.device());
  };
  end.setReceiver([this](std::string_view received) {
    sim.receive(received);
    refresh();
    storeSoon();
  });
}

void PrinterSession::Impl::lineOpened(SessionEvent::What what, const std::string& which) {
  // Whatever half frame the old line left is not the start of a new one.
  sim.framer().reset();
  setPort(PortState::open);
  say(what, which);
}

void PrinterSession::Impl::lineGone(SessionEvent::What what, const std::string& which,
                                    std::optional<Failure> why) {
  setPort(PortState::waiting);
  say(what, which, std::move(why));
}

int PrinterSession::Impl::listenForHost() {
  wire(tcpLine);
  // A host on TCP comes and goes by itself: leaving is news, not a fault.
  tcpLine.onOpened = [this] { lineOpened(SessionEvent::What::hostConnected, tcpLine.peer()); };
  tcpLine.onHostLeft = [this] {
    lineGone(SessionEvent::What::hostDisconnected, tcpLine.peer(), std::nullopt);
  };
  tcpLine.onLost = [this](const Failure& why) {
    lineGone(SessionEvent::What::hostLost, tcpLine.peer(), why);
  };
  activeLine.use(tcpLine);
  sim.resetForStart();
  if (std::optional<Failure> why = tcpLine.listen(options.listen)) {
    say(SessionEvent::What::listenRefused, options.listen, std::move(why));
    return 1;
  }
  {
    std::lock_guard guard(snapshotMutex);
    shown.device = tcpLine.device();
    shown.hostPort = tcpLine.device();
    shown.listening = true;
  }
  setPort(PortState::waiting);  // until a host connects
  say(SessionEvent::What::hostEndpoint, tcpLine.device());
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
  if (std::optional<Failure> why = line.open(device, options.baud)) {
    setPort(PortState::waiting);
    say({SessionEvent::What::noPort, device, options.port, std::move(why)});
  } else {
    setPort(PortState::open);
  }
  return loadMemory();
}

int PrinterSession::Impl::loadMemory() {
  try {
    sim.loadFiscalMemory();
  } catch (const MemoryRefused& e) {
    // Put there since the start looked: refused all the same.
    SessionEvent refused{SessionEvent::What::memoryRefused, e.where()};
    refused.notAFile = e.kind();
    say(std::move(refused));
    return kUsageExit;
  } catch (const std::exception& e) {
    loadFailed(e);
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
    if (options.checkHost) say({SessionEvent::What::hostChecks, {}, control->checkSummary()});
    control->close();
  }
  line.setReceiver({});
  line.close();
  tcpLine.setReceiver({});
  tcpLine.close();
  setPort(PortState::closed);
  saveTimer.cancel();
  if (started && !readOnly) {
    if (options.save == SaveRule::exit || saveWhenFinished) {
      if (!save()) status = 1;
    } else if (options.save == SaveRule::document) {
      // What the last second changed, then everything on the disk.
      storeNow();
      try {
        sim.flushFiscalMemory();
      } catch (const std::exception& e) {
        storeFailed(failureOf(e));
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
// Returns the event that says why the channel or the server cannot listen,
// if one cannot.
std::optional<SessionEvent> PrinterSession::Impl::startControl() {
  if (options.control.empty() && !options.checkHost && options.web.empty()) return std::nullopt;
  control = std::make_unique<SessionControl>(io, lent, options.checkHost);
  view.control = control.get();
  if (!options.controlToken.empty()) control->requireToken(options.controlToken);
  if (!options.control.empty()) {
    std::string why;
    const std::string address = control->listen(options.control, options.controlToken, why);
    if (address.empty()) {
      return SessionEvent{
          SessionEvent::What::controlRefused, options.control, {}, Failure::saying(why)};
    }
    say(SessionEvent::What::controlAddress, address);
  }
  if (!options.web.empty()) {
    if (!parts.web) {
      return SessionEvent{SessionEvent::What::webRefused,
                          options.web,
                          {},
                          Failure::saying("this front end has no web server")};
    }
    std::string address;
    std::string why;
    web = parts.web({io, control->channel(), *commands, clock, regional, options}, address, why);
    if (!web) {
      return SessionEvent{SessionEvent::What::webRefused, options.web, {}, Failure::saying(why)};
    }
    observer.page = web->observer();
    say(SessionEvent::What::webAddress, address);
  }
  return std::nullopt;
}

std::optional<SessionEvent> PrinterSession::Impl::writeMemory(SaveNote& note) {
  if (readOnly) return readOnlyEvent(SessionEvent::What::saveRefused);
  try {
    note = sim.saveFiscalMemory();
  } catch (const std::exception& e) {
    Failure why = failureOf(e);
    saveFailed = why.detail;
    savedKnown = false;
    refresh();
    return SessionEvent{SessionEvent::What::saveFailed, sim.memoryFile(), {}, std::move(why)};
  }
  saved = sim.memory();
  savedKnown = true;
  saveFailed.clear();
  memoryStored = true;
  refresh();
  return {};
}

SessionEvent PrinterSession::Impl::savedEvent(const SaveNote& note) const {
  SessionEvent saved{SessionEvent::What::saved, sim.memoryFile()};
  saved.note = note;
  return saved;
}

bool PrinterSession::Impl::save() {
  SaveNote note;
  if (std::optional<SessionEvent> why = writeMemory(note)) {
    say(std::move(*why));
    return false;
  }
  say(savedEvent(note));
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
    storeFailed(failureOf(e));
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

void PrinterSession::Impl::storeFailed(const Failure& why) {
  savedKnown = false;
  const bool news = saveFailed != why.detail;
  saveFailed = why.detail;
  refresh();
  if (news) say(SessionEvent::What::storeFailed, sim.memoryFile(), why);
}

void PrinterSession::Impl::sayNote(const SaveNote& note) {
  // Written through, saves are not news; what one did besides is, once.
  if (!note.empty()) say(savedEvent(note));
}

void PrinterSession::Impl::createPair() {
  // A pair of ours that ended is let go first, its links with it.
  if (pairPid > 0 && !portEnded(pairPid).empty()) pairPid = -1;
  SetupResult made = createPort(options.dir);
  if (setupBegun(SetupStep::pair, made)) {
    awaitSetup(SetupStep::pair, std::move(made));
    return;
  }
  if (made.note) say(pairSetupEvent(made));
  if (made.portReady) remakingPair = false;
  adoptPair(made);
}

void PrinterSession::Impl::installDriver(const std::filesystem::path& programDir) {
  SetupResult made = installPort(programDir);
  if (setupBegun(SetupStep::driver, made)) {
    awaitSetup(SetupStep::driver, std::move(made));
  } else if (made.note) {
    say(pairSetupEvent(made));
  }
}

bool PrinterSession::Impl::setupBegun(SetupStep step, const SetupResult& made) {
  if (!made.missing.empty()) {
    say(setupEvent(SessionEvent::What::setupMissing, step, made.missing));
    return false;
  }
  if (!made.started) return false;
  say(setupEvent(SessionEvent::What::setupStarted, step, made.program));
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
  SessionEvent ended = setupEvent(SessionEvent::What::setupEnded, step, made.program);
  ended.outcome = end;
  say(std::move(ended));
  if (end.kind != SetupOutcome::Kind::done) return;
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
    SessionEvent said{SessionEvent::What::debugSwitched};
    said.on = cmd == "debug on";
    say(std::move(said));
  } else if (cmd == "quit") {
    observer.quitRequested();
  } else {
    say(SessionEvent::What::unknownCommand, std::string(cmd));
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
                   shown.readOnly != readOnlyText;
    shown.memoryStored = memoryStored;
    shown.memoryDamaged = damaged;
    shown.saveFailed = saveFailed;
    shown.readOnly = readOnlyText;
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

PrinterSession::PrinterSession(asio::io_context& io, SessionOptions options, SessionObserver& observer,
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

SessionSnapshot PrinterSession::snapshot() const {
  std::lock_guard guard(impl_->snapshotMutex);
  return impl_->shown;
}

}  // namespace krv
