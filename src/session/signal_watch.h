#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <functional>

#include "net/asio.h"

namespace krv {

class PrinterSession;

// The system's console signals for a running session, caught from
// construction on, so one that comes while the pair is being made is not
// lost: an ending one (Ctrl+C, a service manager, a closed terminal or
// console window, an installer replacing the program) calls `end`, which each front end ends in its
// own way; a saving one saves the fiscal memory and the session goes on. Which signals these are is
// the system's (see consoleSignals()).
class SignalWatch {
 public:
  SignalWatch(asio::io_context& io, PrinterSession& session, std::function<void()> end);
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void waitForSave();

  PrinterSession& session_;
  std::function<void()> end_;
  asio::signal_set ending_;
  asio::signal_set saving_;
};

}  // namespace krv
