#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/printer_session.h"

namespace krv {

// Carries what the session says from the thread its loop runs on to the
// window's thread, in the order it was said. Journal lines come by the
// thousand a second while a report prints: they wait here and the window
// takes all that are there at once, so painting never holds the printer
// back and the host is answered whatever the window is doing.
//
// The session's thread pushes (as the session's observer) and calls the
// wake hook when the queue stops being empty; the hook only tells the
// window's thread to drain (Qt posts a queued call, Win32 a message). What
// is said before the hook is set, or before the window's loop runs,
// waits for the first drain. The windows drain at their reading pace too,
// so a wake the system drops costs a moment, never the journal.
class WindowQueue : public SessionObserver {
 public:
  struct Handlers {
    // Lines in the order printed, as many as came together.
    std::function<void(std::span<const std::string> lines)> lines;
    std::function<void(const SessionEvent& event)> event;
    // The port, the memory or the faults changed: read a snapshot.
    std::function<void()> stateChanged;
  };

  // Called on the pushing thread, never under the queue's lock; set it
  // before the session's loop runs.
  void setWake(std::function<void()> wake);

  void journalLine(std::string_view line) override;
  void event(const SessionEvent& event) override;
  void portStateChanged(PortState) override { stateChanged(); }
  void memoryDirtyChanged(bool) override { stateChanged(); }
  void faultsChanged(std::size_t) override { stateChanged(); }

  // Hands what waits when it is called to `to`, on the window's thread;
  // what comes meanwhile wakes the window again. Lines and messages keep
  // their order; however many changes of state came, stateChanged is
  // called once, after them. A missing handler drops what it would have
  // been given.
  void drain(const Handlers& to);

 private:
  struct Event {
    enum class Kind { line, event, state } kind = Kind::line;
    std::string text;                  // a line
    std::optional<SessionEvent> said;  // an event
  };
  void stateChanged();
  void push(Event event);

  std::mutex mutex_;
  std::deque<Event> waiting_;
  // False while a wake is on its way that no drain has begun on yet.
  bool wakeDue_ = true;
  std::function<void()> wake_;
};

}  // namespace krv
