#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "control/control.h"
#include "control/line_watch.h"
#include "net/asio.h"
#include "session/snapshot.h"

namespace krv {

class Simulator;
class JournalSink;
class TrafficLog;

// What the session lends its control channel and host checks: the printer,
// its clock and paper, and what only the session itself does.
class ControlledSession {
 public:
  virtual ~ControlledSession() = default;
  virtual Simulator& simulator() = 0;
  virtual SettableClock& printerClock() = 0;
  // Where a host check's marked line is printed.
  virtual JournalSink& paper() = 0;
  virtual SessionSnapshot snapshot() const = 0;
  // Saves the memory file: "" with `path` naming it, or why it failed.
  virtual std::string saveMemory(std::string& path) = 0;
  // The tables, the faults or debug changed.
  virtual void changed() = 0;
  virtual void quit() = 0;
  // A reply is held or still being written.
  virtual bool replyGoingOut() const = 0;
  // The --trace file, or null.
  virtual TrafficLog* trafficLog() = 0;
};

// The session's side of --control and --check-host: answers the control
// channel from the printer, and watches the line for frames and host
// mistakes. Everything runs on the session's event loop.
class SessionControl : public ControlTarget {
 public:
  SessionControl(asio::io_context& io, ControlledSession& session, bool checkHost);
  ~SessionControl() override;

  // Starts the channel at `address`, asking clients on other machines for
  // `token` when it is not empty; returns the address to connect to, or ""
  // with `error`.
  std::string listen(const std::string& address, const std::string& token, std::string& error);
  void close();
  // Clients on other machines must send `token`, on the channel and over HTTP.
  void requireToken(const std::string& token) { control_.requireToken(token); }
  // The channel itself, which the web server also answers through.
  Control& channel() { return control_; }

  // Fed by the session.
  void journalLine(std::string_view windows1252);
  void received(std::string_view bytes);
  void sent(std::string_view bytes);
  void faultStruck(std::string_view text);
  // Something went wrong that the printer goes on without (UTF-8).
  void error(std::string_view text) { control_.error(text); }

  // "none", or the findings by kind (bytes outside frames still unsaid
  // are said first).
  std::string checkSummary();

  StatusSnapshot status() override;
  std::string addFault(std::string_view text) override;
  void clearFaults() override;
  SettableClock& clock() override { return session_.printerClock(); }
  void setDebug(bool on) override;
  std::string save(std::string& path) override;
  void reset() override;
  void load(const FiscalMemory& memory) override;
  void quit() override { session_.quit(); }

 private:
  ControlledSession& session_;
  // How long the host is quiet before a run of bytes outside frames is
  // said: longer than a gap between bytes at 1200 baud, far shorter than a
  // host's wait for a reply.
  static constexpr std::chrono::milliseconds kQuiet{100};

  bool checkHost_;
  LineWatch watch_;
  asio::steady_timer quiet_;
  Control control_;
};

}  // namespace krv
