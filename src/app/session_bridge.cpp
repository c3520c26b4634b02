/*
 * Carries journal lines, messages and state changes from any thread to handlers on this object's
 * thread. Each call queues an Event under the mutex, and deliver() takes the whole queue and hands
 * it on in batches.
 */
#include "app/session_bridge.h"

#include <QThread>
#include <iostream>

namespace krv {

void SessionBridge::setHandlers(Handlers handlers) {
  handlers_ = std::move(handlers);
}

void SessionBridge::journalLine(std::string_view line) {
  push({Event::Kind::line, MessageKind::info, std::string(line)});
}

void SessionBridge::message(MessageKind kind, std::string_view text) {
  push({Event::Kind::message, kind, std::string(text)});
}

void SessionBridge::stateChanged() {
  push({Event::Kind::state, MessageKind::info, {}});
}

void SessionBridge::push(Event event) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(event));
    // One pending delivery takes everything queued before it runs, so later events need no post of
    // their own.
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
  }
  if (QThread::currentThread() == thread()) {
    deliver();
  } else {
    QMetaObject::invokeMethod(this, &SessionBridge::deliver, Qt::QueuedConnection);
  }
}

void SessionBridge::deliver() {
  std::vector<Event> events;
  {
    std::lock_guard lock(mutex_);
    // The swap keeps the lock short, and the handlers run without it, so they can push new events.
    events.swap(waiting_);
    deliveryPosted_ = false;
  }
  bool state = false;
  std::vector<std::string> lines;
  auto flushLines = [&] {
    if (!lines.empty() && handlers_.lines) handlers_.lines(lines);
    lines.clear();
  };
  for (Event& e : events) {
    switch (e.kind) {
      case Event::Kind::line:
        lines.push_back(std::move(e.text));
        break;
      case Event::Kind::message:
        // Lines gathered so far go out before the message to keep the order: A, B, message, C
        // gives {A, B}, the message, then {C}.
        flushLines();
        if (handlers_.message) {
          handlers_.message(e.messageKind, QString::fromStdString(e.text));
        } else {
          std::cerr << e.text << '\n';
        }
        break;
      case Event::Kind::state:
        state = true;
        break;
    }
  }
  flushLines();
  // However many changes came in the batch, the snapshot is read once.
  if (state && handlers_.stateChanged) handlers_.stateChanged();
}

}  // namespace krv
