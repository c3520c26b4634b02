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

namespace krv {

class Simulator;
class JournalSink;
class TrafficLog;
struct SessionSnapshot;

// What the session lends its control channel and host checks.
struct SessionControlParts {
  Simulator& sim;
  SettableClock& clock;
  JournalSink& paper;  // where a host check's marked line is printed
  std::function<SessionSnapshot()> snapshot;
  std::function<std::string(std::string& path)> save;  // "" or why it failed
  std::function<void()> changed;                       // tables, faults or debug changed
  std::function<void()> quit;
  std::function<bool()> replyGoingOut;  // a reply is held or still being written
  std::function<TrafficLog*()> log;     // the --trace file, or null
};

// The session's side of --control and --check-host: answers the control
// channel from the printer, and watches the line for frames and host
// mistakes. Everything runs on the session's event loop.
class SessionControl : public ControlTarget {
 public:
  SessionControl(asio::io_context& io, SessionControlParts parts, bool checkHost);
  ~SessionControl() override;

  // Starts the channel at `address`, asking clients on other machines for
  // `token` when it is not empty; returns the address to connect to, or ""
  // with `error`.
  std::string listen(const std::string& address, const std::string& token, std::string& error);
  void close();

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
  SettableClock& clock() override { return parts_.clock; }
  void setDebug(bool on) override;
  std::string save(std::string& path) override;
  void reset() override;
  void load(const FiscalMemory& memory) override;
  void quit() override { parts_.quit(); }

 private:
  SessionControlParts parts_;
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
