#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <optional>
#include <thread>

#include "net/asio.h"
#include "session/options.h"
#include "session/printer_session.h"
#include "session/signal_watch.h"

namespace krv {

// A session as a window runs it: start-up on the window's thread (its
// messages come before the window shows), then the session's loop on a
// thread of its own, so a box on screen never holds a host's frame; the
// console's signals watched from the first moment; and one way out. Both
// windows and their tests build their session this way.
class SessionThread {
 public:
  // `end` is called on the loop's thread when a console signal ends the
  // program; the window then closes as if the user had closed it.
  SessionThread(SessionOptions options, SessionObserver& observer, SessionParts parts,
                std::function<void()> end);
  // Stops the loop if it still runs; finish() is the caller's.
  ~SessionThread();
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  PrinterSession& session() { return session_; }

  // Start-up, on the calling thread. 0, or the exit status when the
  // program cannot go on.
  int start() { return session_.start(); }
  // The loop, on its own thread, until finish().
  void run();
  // Stops and joins the loop, then ends the session on the calling thread
  // (port closed, --save-on-exit, the pair ended). Returns its exit status.
  int finish();

 private:
  void stop();

  asio::io_context io_{1};
  PrinterSession session_;
  SignalWatch signals_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread loop_;
};

}  // namespace krv
