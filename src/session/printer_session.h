#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/state.h"
#include "faults/faults.h"
#include "journal/clock.h"
#include "journal/journal.h"
#include "journal/regional.h"
#include "net/asio.h"
#include "session/options.h"
#include "session/session_event.h"
#include "session/session_web.h"
#include "session/snapshot.h"

namespace boost::asio {
class io_context;
}

namespace krv {

// What a session tells its front end. Called on the event loop's thread;
// a window marshals each call to its own thread.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // One line of the paper, in Windows-1252 without a line end
  // (journalLineToUtf8() renders it).
  virtual void journalLine(std::string_view line) = 0;
  // What happened besides the paper, for the front end to say in its words.
  virtual void event(const SessionEvent& event) = 0;
  virtual void portStateChanged(PortState /*state*/) {}
  virtual void memoryDirtyChanged(bool /*dirty*/) {}
  virtual void faultsChanged(std::size_t /*armed*/) {}
  // "quit" was asked for; the front end ends the loop and calls finish().
  virtual void quitRequested() {}
};

// Seams a front end may supply; the system's own are used otherwise.
struct SessionParts {
  // The front end's words for an event, which the control channel's error
  // events carry (the catalog's, in the front end's language); without
  // them the channel hears of no errors.
  std::function<std::string(const SessionEvent&)> words;
  Clock* clock = nullptr;
  const RegionalSettings* regional = nullptr;
  // What makes the web server of --web; without it --web is refused.
  WebMaker web = {};
};

// What a window asks of its session: PrinterSession in the program, a fake
// in the window model's tests. Each command is posted to the session's
// loop, so it may be called from any thread.
class SessionCommands {
 public:
  virtual ~SessionCommands() = default;
  virtual void save() = 0;
  // The user chose to keep the changes as the window closes: the session
  // saves as it ends, whatever its rule.
  virtual void saveAtEnd() = 0;
  virtual void setDebug(bool on) = 0;
  virtual void addFault(Fault fault) = 0;
  virtual void clearFaults() = 0;
  virtual void createPair() = 0;
  // "Instalar Puerto": provides what the pair needs (on Windows the
  // driver's installer, looked for in `programDir`, the program's folder).
  virtual void installDriver(std::filesystem::path programDir) = 0;
  virtual SessionSnapshot snapshot() const = 0;
};

// The one printer every front end drives: folder lock, fiscal memory,
// serial line, journal sinks, faults, pacing, traffic log, the port pair,
// and the commands a user gives. It runs on an asio::io_context that the
// front end owns and runs (the headless program on its main thread, a
// window on a worker thread).
class PrinterSession : public SessionCommands {
 public:
  PrinterSession(asio::io_context& io, SessionOptions options, SessionObserver& observer,
                 SessionParts parts = {});
  ~PrinterSession() override;
  PrinterSession(const PrinterSession&) = delete;
  PrinterSession& operator=(const PrinterSession&) = delete;

  // Start-up, in this order: the folder lock (none on a folder that cannot
  // be written: the memory is served read-only and that is said once), a
  // memoria.pf that is no file refused (exit status 2), the --trace and
  // --journal files, the pair (--create-pair), the printer's start values,
  // the port (a message and retries when it cannot be opened), the fiscal
  // memory (a save a kill interrupted finished first). Call on the loop's
  // thread (or before it runs). Returns 0, or the exit status when the
  // program cannot go on (the reason said as an error).
  int start();
  // The way out: closes the port, saves what --save's rule says is left to
  // save (the changes of the last second, everything with --save exit),
  // ends a pair this session made. Returns the exit status: 1 when that
  // save failed.
  int finish();

  // Commands from a front end, from any thread: each is posted to the loop.
  void save() override;
  void saveAtEnd() override;
  void setDebug(bool on) override;
  void addFault(Fault fault) override;
  void clearFaults() override;
  void createPair() override;
  void installDriver(std::filesystem::path programDir) override;
  // A console line: "save", "debug on", "debug off", "quit"; blanks around
  // it and a CR (a Windows terminal) are ignored, an empty line does nothing.
  void command(std::string line);

  SessionSnapshot snapshot() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace krv
