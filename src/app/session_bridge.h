#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/printer_session.h"

namespace krv {

// Carries what the session says, from the thread its loop runs on, to the
// window's thread, in the order it was said. Journal lines come by the
// thousand a second while a report prints: they wait in one queue and the
// window takes all that are there at once, so painting never holds the
// printer back and the host is answered whatever the window is doing.
//
// Called on the window's own thread (start-up, before the loop runs), it
// hands each event over at once, so the start-up messages come before the
// window shows.
class SessionBridge : public QObject, public SessionObserver {
  Q_OBJECT

 public:
  struct Handlers {
    // Lines in the order printed, as many as have come at once.
    std::function<void(std::span<const std::string> lines)> lines;
    std::function<void(MessageKind kind, const QString& text)> message;
    std::function<void()> stateChanged;  // port, memory or faults: read a snapshot
  };

  explicit SessionBridge(QObject* parent = nullptr) : QObject(parent) {}
  // Who gets the events; without handlers they are dropped, except
  // messages, which go to standard error (the window is gone, or not yet
  // made).
  void setHandlers(Handlers handlers);

  void journalLine(std::string_view line) override;
  void message(MessageKind kind, std::string_view text) override;
  void portStateChanged(PortState) override { stateChanged(); }
  void memoryDirtyChanged(bool) override { stateChanged(); }
  void faultsChanged(std::size_t) override { stateChanged(); }

  // Hands over everything waiting now; on the window's thread.
  void deliver();

 private:
  struct Event {
    enum class Kind { line, message, state } kind;
    MessageKind messageKind = MessageKind::info;
    std::string text;
  };
  void stateChanged();
  void push(Event event);

  std::mutex mutex_;
  std::vector<Event> waiting_;
  bool deliveryPosted_ = false;
  Handlers handlers_;
};

}  // namespace krv
