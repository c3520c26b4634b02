#include "view/window_queue.h"

#include <utility>

namespace krv {

void WindowQueue::setWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void WindowQueue::journalLine(std::string_view line) {
  push({Event::Kind::line, std::string(line), std::nullopt});
}

void WindowQueue::event(const SessionEvent& event) {
  push({Event::Kind::event, {}, event});
}

void WindowQueue::stateChanged() {
  push({Event::Kind::state, {}, std::nullopt});
}

void WindowQueue::push(Event event) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(event));
    // One wake per drain: a burst of lines costs the window one call.
    if (!wakeDue_ || !wake_) return;
    wakeDue_ = false;
    wake = wake_;
  }
  wake();
}

void WindowQueue::drain(const Handlers& to) {
  bool state = false;
  std::vector<std::string> lines;
  std::size_t budget = 0;
  {
    std::lock_guard lock(mutex_);
    // What comes while this drain runs waits for the next wake, so a host
    // that never pauses cannot keep the window from its other work.
    budget = waiting_.size();
    // The wake that brought this drain is spent: whatever is said from now
    // on, while a handler runs (a box waiting for OK) included, wakes the
    // window again.
    wakeDue_ = true;
  }
  while (true) {
    // One run at a time, taken off the queue only as it is handed over: a
    // handler that runs a loop of its own (a modal box) may drain again
    // inside, and what it hands over then still comes after this run.
    Event said;
    bool isEvent = false;
    {
      std::lock_guard lock(mutex_);
      while (budget > 0 && !waiting_.empty() && waiting_.front().kind != Event::Kind::event) {
        Event& e = waiting_.front();
        if (e.kind == Event::Kind::line) {
          lines.push_back(std::move(e.text));
        } else {
          state = true;
        }
        waiting_.pop_front();
        --budget;
      }
      if (lines.empty()) {
        if (budget == 0 || waiting_.empty()) break;
        said = std::move(waiting_.front());
        waiting_.pop_front();
        --budget;
        isEvent = true;
      }
    }
    if (isEvent) {
      if (to.event && said.said) to.event(*said.said);
    } else {
      std::vector<std::string> run;
      run.swap(lines);
      if (to.lines) to.lines(run);
    }
  }
  // However many changes came together, the snapshot is read once.
  if (state && to.stateChanged) to.stateChanged();
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    // Left over and nobody woken for it since this drain began.
    if (!waiting_.empty() && wakeDue_ && wake_) {
      wakeDue_ = false;
      wake = wake_;
    }
  }
  if (wake) wake();
}

}  // namespace krv
