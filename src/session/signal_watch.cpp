/*
 * Turns console signals into calls on the event loop: the first ending signal calls `end_`, and a
 * saving one saves the memory.
 */
#include "session/signal_watch.h"

#include "platform/console.h"
#include "session/printer_session.h"

namespace krv {

SignalWatch::SignalWatch(asio::io_context& io, PrinterSession& session, std::function<void()> end)
    : session_(session), end_(std::move(end)), ending_(io), saving_(io) {
  const ConsoleSignals handled = consoleSignals();
  for (const int sig : handled.end) ending_.add(sig);
  for (const int sig : handled.save) saving_.add(sig);
  ending_.async_wait([this](const ErrorCode& ec, int) {
    // A cancelled wait arrives as an error and must not end the program.
    if (!ec) end_();
  });
  if (!handled.save.empty()) waitForSave();
  listenForEndRequests();
}

void SignalWatch::waitForSave() {
  saving_.async_wait([this](const ErrorCode& ec, int) {
    if (ec) return;
    session_.save();
    // One async_wait takes one signal.
    waitForSave();
  });
}

}  // namespace krv
