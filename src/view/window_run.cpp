/*
 * Fixes the order of a window's run; on both paths the thread is finished before the queue is
 * drained.
 */
#include "view/window_run.h"

namespace krv {

int runWindowSession(SessionThread& thread, WindowModel& model, WindowQueue& queue,
                     WindowSteps& steps) {
  if (const int status = thread.start(); status != 0) {
    steps.startFailed();
    thread.finish();
    model.drainToConsole(queue);
    return status;
  }
  steps.beforeStarted();
  model.started();
  steps.show();
  thread.run();
  const int exited = steps.loop();
  const int status = thread.finish();
  model.drainToConsole(queue);
  // A failed finish outranks the loop's status: 2 and 0 give 2, 0 and 3 give 3.
  return status != 0 ? status : exited;
}

}  // namespace krv
