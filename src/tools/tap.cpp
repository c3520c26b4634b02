#include "tools/tap.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "control/control.h"
#include "control/control_target.h"
#include "engine/memory_store.h"
#include "engine/simulator.h"
#include "journal/format.h"
#include "journal/settable_clock.h"
#include "line/serial_port_line.h"
#include "line/tcp_host_line.h"
#include "link/trace.h"
#include "link/windows1252.h"
#include "net/asio.h"
#include "platform/console.h"
#include "platform/path_text.h"
#include "platform/port_setup.h"
#include "platform/regional_settings.h"
#include "platform/system_clock.h"
#include "session/journal_copy.h"
#include "session/output_file.h"
#include "session/traffic_log.h"
#include "text/catalog.h"
#include "tools/tap_comparison.h"
#include "web/web_front.h"
#include "web/web_server.h"

namespace krv {
namespace {

// The tap speaks English, as its console always has.
std::string reason(const Failure& why) {
  return reasonText(Language::english, why);
}

// What the simulator beside the line writes: kept, never sent.
class KeptPort : public Port {
 public:
  bool write(std::string_view bytes) override {
    written.append(bytes);
    return true;
  }
  std::string written;
};

// The simulator's paper goes to the journal file and, when a control
// client follows it, to the control channel, and to the page.
class ControlPaper : public JournalSink {
 public:
  void printLine(std::string_view line) override {
    if (control) control->journalLine(journalLineToUtf8(line));
    if (page) page->journalLine(line);
  }
  Control* control = nullptr;
  SessionObserver* page = nullptr;
};

class Tap : public ControlTarget {
 public:
  Tap(asio::io_context& io, const TapOptions& options, std::ostream& out, std::ostream& err)
      : io_(io),
        options_(options),
        out_(out),
        err_(err),
        clock_(systemClock_),
        paper_(controlPaper_, nullptr),
        shadow_(paper_, kept_, clock_, regional_, memory_),
        printer_(io),
        hostSerial_(io),
        hostTcp_(io),
        ending_(io) {
    if (options.clock) clock_.set(*options.clock);
    if (options.clockFrozen) clock_.freeze();
  }

  int start();
  int finish();

  StatusSnapshot status() override;
  std::string addFault(std::string_view) override {
    return "the tap injects no faults: the printer's replies pass as they come";
  }
  void clearFaults() override {}
  SettableClock& clock() override { return clock_; }
  void setDebug(bool on) override { shadow_.setDebug(on); }
  std::string save(std::string&) override {
    return "the tap never writes the fiscal memory: the simulator holds a copy";
  }
  void reset() override {
    shadow_.memory() = FiscalMemory{};
    refreshShown();
  }
  void load(const FiscalMemory& memory) override {
    shadow_.memory() = memory;
    refreshShown();
  }
  void quit() override { end(); }

  // The tap as the page's window drives it, from the page's thread: each
  // command posted to the loop, as the session's are. The simulator beside
  // the line has no faults and no memory file to write.
  class Commands : public SessionCommands {
   public:
    explicit Commands(Tap& tap) : tap_(tap) {}
    void save() override {
      asio::post(tap_.io_, [t = &tap_] { t->sayError("the tap never writes the fiscal memory"); });
    }
    void setDebug(bool on) override {
      asio::post(tap_.io_, [t = &tap_, on] {
        t->shadow_.setDebug(on);
        t->refreshShown();
      });
    }
    void addFault(Fault) override {
      asio::post(tap_.io_, [t = &tap_] { t->sayError("the tap injects no faults"); });
    }
    void saveAtEnd() override {}
    void clearFaults() override {}
    void createPair() override {}
    void installDriver(std::filesystem::path) override {}
    SessionSnapshot snapshot() const override {
      std::lock_guard lock(tap_.shownMutex_);
      return tap_.shown_;
    }

   private:
    Tap& tap_;
  };

 private:
  void say(std::string_view text) {
    err_ << "krvsim tap: " << text << '\n' << std::flush;
    if (page_) page_->observer().event({SessionEvent::What::toolSaid, {}, std::string(text)});
  }
  void sayError(const std::string& text) {
    err_ << "krvsim tap: " << text << '\n' << std::flush;
    if (page_) {
      page_->observer().event({SessionEvent::What::toolSaid, {}, {}, Failure::saying(text)});
    }
    if (control_) control_->error(text);
  }
  // What the page reads, taken after anything that may change it.
  void refreshShown() {
    if (!page_) return;
    std::lock_guard lock(shownMutex_);
    shown_.device = printer_.device();
    shown_.port = printer_.isOpen() ? PortState::open : PortState::waiting;
    shown_.hostPort = hostDevice();
    shown_.debug = shadow_.debugOn();
    shown_.memory = shadow_.memory();
  }
  std::string openFiles();
  void loadMemory();
  std::string openHost();
  void fromHost(std::string_view bytes);
  void fromPrinter(std::string_view bytes);
  void differs(const TapComparison::Difference& d);
  void watchEnd(LineEnd& line, const std::string& which);
  void end() {
    asio::post(io_, [this] { io_.stop(); });
  }
  LineEnd& host() {
    return options_.listen.empty() ? static_cast<LineEnd&>(hostSerial_) : hostTcp_;
  }
  std::string hostDevice() const {
    return options_.listen.empty() ? hostSerial_.device() : hostTcp_.device();
  }

  asio::io_context& io_;
  const TapOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  SystemClock systemClock_;
  SettableClock clock_;  // the simulator's: the control channel may set it to the printer's
  SystemRegionalSettings regional_;
  ControlPaper controlPaper_;
  JournalCopy paper_;
  KeptPort kept_;
  TransientMemoryStore memory_;  // a copy: what the simulator does is never written back
  Simulator shadow_;
  Framer requests_;
  TapComparison comparison_;
  SerialPortLine printer_;
  SerialPortLine hostSerial_;
  TcpHostLine hostTcp_;
  OutputFile traceFile_;
  OutputFile journalFile_;
  std::optional<TrafficLog> log_;
  std::unique_ptr<Control> control_;
  mutable std::mutex shownMutex_;
  SessionSnapshot shown_;
  Commands commands_{*this};
  std::unique_ptr<WebFront> page_;
  std::unique_ptr<WebServer> web_;
  asio::signal_set ending_;
  std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
  // Said once each: a port that takes nothing would say it for every arrival.
  bool lostToPrinter_ = false;
  bool lostToHost_ = false;
};

std::string Tap::openFiles() {
  if (const std::optional<Failure> why = traceFile_.open(options_.trace)) {
    return "cannot write the trace file " + pathText(options_.trace) + ": " + reason(*why);
  }
  if (const std::optional<Failure> why = journalFile_.open(options_.journal)) {
    return "cannot write the journal file " + pathText(options_.journal) + ": " + reason(*why);
  }
  for (OutputFile* file : {&traceFile_, &journalFile_}) {
    file->onLost = [this, file](const Failure& why) {
      sayError("cannot write " + pathText(file->path()) + ": " + reason(why) +
               "; the tap goes on without it");
    };
  }
  // The printer's clock is known only when the user gave it to the
  // simulator. The simulator's journal stays out of the recording: the
  // trace's journal lines are the printer's paper, which the tap never sees.
  log_.emplace([this](std::string_view line) { traceFile_.write(line); },
               [this] {
                 using namespace std::chrono;
                 return static_cast<long long>(
                     duration_cast<milliseconds>(steady_clock::now() - startedAt_).count());
               },
               options_.clock ? formatLocalTime(clock_.now()) : std::string());
  paper_.setFile([this](std::string_view text) { journalFile_.write(text); });
  return {};
}

// A copy of DIR/memoria.pf, read once; the folder is never written to.
void Tap::loadMemory() {
  shadow_.resetForStart();
  if (!options_.dir) {
    say("simulator: a fresh fiscal memory");
    return;
  }
  const std::filesystem::path file = *options_.dir / Simulator::kMemoryFile;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    say("simulator: no " + pathText(file) + ", a fresh fiscal memory");
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  memory_.replace(text.str());
  try {
    shadow_.loadFiscalMemory();
    say("simulator: a copy of " + pathText(file));
  } catch (const std::exception& e) {
    sayError(std::string("simulator: ") + e.what());
  }
}

std::string Tap::openHost() {
  if (options_.listen.empty()) {
    const std::string device = portDevice(options_.hostPort);
    if (const std::optional<Failure> why = hostSerial_.open(device, options_.baud)) {
      return "cannot open the host's port " + device + ": " + reason(*why);
    }
    watchEnd(hostSerial_, "the host's port " + device);
    return {};
  }
  if (const std::optional<Failure> why = hostTcp_.listen(options_.listen)) {
    return consoleText(Language::english,
                       {SessionEvent::What::listenRefused, options_.listen, {}, why});
  }
  // A host on TCP comes and goes; the tap waits for the next one.
  hostTcp_.onOpened = [this] { say("host connected: " + hostTcp_.peer()); };
  hostTcp_.onHostLeft = [this] { say("host disconnected: " + hostTcp_.peer()); };
  hostTcp_.onLost = [this](const Failure& why) {
    sayError("host lost: " + hostTcp_.peer() + " (" + reason(why) + ")");
  };
  say("host endpoint: " + hostTcp_.device());
  return {};
}

// A serial port that goes away ends the tap: what it recorded is whole up
// to there, and the summary says what it saw.
void Tap::watchEnd(LineEnd& line, const std::string& which) {
  line.onLost = [this, which](const Failure& why) {
    sayError(which + " is gone (" + reason(why) + ")");
    end();
  };
  line.onReceiverError = [this](const std::string& what) { sayError(what); };
}

int Tap::start() {
  for (const int sig : consoleSignals().end) ending_.add(sig);
  ending_.async_wait([this](const ErrorCode& ec, int) {
    if (!ec) io_.stop();
  });

  std::string why = openFiles();
  if (why.empty() && (!options_.control.empty() || !options_.web.empty())) {
    control_ = std::make_unique<Control>(io_, *this);
    controlPaper_.control = control_.get();
    if (!options_.controlToken.empty()) control_->requireToken(options_.controlToken);
  }
  if (why.empty() && !options_.control.empty()) {
    const std::string address = control_->listen(options_.control, why);
    if (!address.empty()) {
      say("control: " + address);
    } else {
      why = "--control: " + why;
    }
  }
  if (why.empty() && !options_.web.empty()) {
    page_ = std::make_unique<WebFront>(io_, commands_, systemClock_, regional_);
    controlPaper_.page = &page_->observer();
    web_ = std::make_unique<WebServer>(io_, *control_, page_.get());
    const std::string address = web_->listen(options_.web, why);
    if (!address.empty()) {
      say("web: " + address);
    } else {
      why = "--web: " + why;
    }
  }
  if (!why.empty()) {
    say(why);
    return 1;
  }
  loadMemory();
  shadow_.onError() = [this](const std::string& m) { sayError("simulator: " + m); };
  comparison_.onDifference = [this](const TapComparison::Difference& d) { differs(d); };

  const std::string printerDevice = portDevice(options_.printerPort);
  if (const std::optional<Failure> no = printer_.open(printerDevice, options_.baud)) {
    say("cannot open the printer's port " + printerDevice + ": " + reason(*no));
    return 1;
  }
  watchEnd(printer_, "the printer's port " + printerDevice);
  if (const std::string no = openHost(); !no.empty()) {
    say(no);
    return 1;
  }
  printer_.setReceiver([this](std::string_view bytes) { fromPrinter(bytes); });
  host().setReceiver([this](std::string_view bytes) { fromHost(bytes); });
  say("between " + hostDevice() + " (host) and " + printerDevice + " (printer); trace " +
      pathText(options_.trace) + ", simulator's journal " + pathText(options_.journal));
  refreshShown();
  if (page_) page_->started();
  return 0;
}

void Tap::fromHost(std::string_view bytes) {
  // On to the printer before anything else: the host must not notice us.
  if (!printer_.write(bytes) && !lostToPrinter_) {
    lostToPrinter_ = true;
    sayError("the printer's port takes no more bytes: the host's bytes are lost");
  }
  log_->received(bytes);
  requests_.append(bytes);
  while (const std::optional<Request> request = requests_.next()) {
    kept_.written.clear();
    shadow_.answer(*request);
    comparison_.request(*request, kept_.written);
  }
  refreshShown();
}

void Tap::fromPrinter(std::string_view bytes) {
  if (!host().write(bytes) && !lostToHost_) {
    lostToHost_ = true;
    sayError("the host's port takes no more bytes: the printer's replies are lost");
  }
  log_->sent(bytes);
  comparison_.printerBytes(bytes);
}

void Tap::differs(const TapComparison::Difference& d) {
  std::string text = d.frame ? "frame " + std::to_string(d.frame) + " (" + d.command + ")"
                             : std::string("printer");
  text += ": " + d.kind + ": " + d.text;
  err_ << "difference in " << text << '\n';
  if (!d.printer.empty()) err_ << "  printer:   " << traceText(d.printer) << '\n';
  if (!d.simulator.empty()) err_ << "  simulator: " << traceText(d.simulator) << '\n';
  err_.flush();
  if (control_) {
    control_->difference({d.frame, d.command, d.kind, d.text, d.printer, d.simulator});
  }
}

int Tap::finish() {
  printer_.setReceiver({});
  host().setReceiver({});
  printer_.close();
  hostSerial_.close();
  hostTcp_.close();
  // Requests still waiting are news to a control client too.
  comparison_.finish();
  // The page's window goes first: its thread reads the tap.
  web_.reset();
  controlPaper_.page = nullptr;
  page_.reset();
  if (control_) control_->close();
  out_ << comparison_.summary() << std::flush;
  return 0;
}

StatusSnapshot Tap::status() {
  StatusSnapshot s;
  s.memory = shadow_.memory();
  s.fiscalStatus = shadow_.fiscalStatus();
  s.port = printer_.device();
  s.portOpen = printer_.isOpen();
  s.hostPort = hostDevice();
  s.hostConnected = options_.listen.empty() ? hostSerial_.isOpen() : hostTcp_.isOpen();
  s.debug = shadow_.debugOn();
  return s;
}

}  // namespace

int runTap(const TapOptions& options, std::ostream& out, std::ostream& err) {
  asio::io_context io(1);
  Tap tap(io, options, out, err);
  if (const int status = tap.start(); status != 0) return status;
  io.run();
  return tap.finish();
}

}  // namespace krv
