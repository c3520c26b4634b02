#pragma once

#include "session/session_thread.h"
#include "view/window_model.h"
#include "view/window_queue.h"

namespace krv {

// What a window does at each step of its run. The steps and their order
// are the same for every window (runWindowSession below); a window only
// says how it does each.
class WindowSteps {
 public:
  virtual ~WindowSteps() = default;
  // The start failed: the window shows why (a start from the desktop has
  // no console to read it on).
  virtual void startFailed() = 0;
  // The start is done and about to be said to the console: a window that
  // shows start-up's boxes before itself takes them now.
  virtual void beforeStarted() {}
  // The window on screen, with its status read.
  virtual void show() = 0;
  // The window's loop, until it is closed; its exit status.
  virtual int loop() = 0;
};

// A window's whole run: the session started on this thread, before any
// loop; on a failed start, why, and the end; else the window shown, the
// session's loop started on its thread, the window's loop, the session
// ended (the pair ended, the memory saved as --save says), and what was
// said on the way out on the console, which has no window left to go to.
// Returns the exit status.
int runWindowSession(SessionThread& thread, WindowModel& model, WindowQueue& queue,
                     WindowSteps& steps);

}  // namespace krv
