#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/asio.h"

namespace boost::asio {
class io_context;
}

namespace krv {

class Clock;
class Control;
class RegionalSettings;
class SessionCommands;
class SessionObserver;
struct SessionOptions;

// What --web starts beside a session: the web server, answering through
// the session's control channel, and the page's own window. Made by the
// front end's WebMaker (the web room's), started and ended by the session.
class SessionWeb {
 public:
  virtual ~SessionWeb() = default;
  // Hears what the session tells its front end; null when nothing shows it.
  virtual SessionObserver* observer() = 0;
  // Start-up is done: the page shows what the window shows then.
  virtual void started() = 0;
};

// What the session lends its web server.
struct SessionWebParts {
  asio::io_context& io;
  Control& control;
  SessionCommands& commands;
  Clock& clock;  // the system's: the page's last row
  const RegionalSettings& regional;
  const SessionOptions& options;  // web: where it listens
};

// Makes it, listening at options.web: sets `address` to what the page is
// opened at ("http://HOST:PORT/"), or returns null with `error` saying why.
using WebMaker = std::function<std::unique_ptr<SessionWeb>(
    const SessionWebParts& parts, std::string& address, std::string& error)>;

}  // namespace krv
