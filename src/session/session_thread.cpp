/*
 * Runs a session's event loop on a second thread; finish() joins that thread first, so the session
 * ends with no handler running.
 */
#include "session/session_thread.h"

#include <utility>

namespace krv {

SessionThread::SessionThread(SessionOptions options, SessionObserver& observer, SessionParts parts,
                             std::function<void()> end)
    : session_(io_, std::move(options), observer, parts), signals_(io_, session_, std::move(end)) {}

SessionThread::~SessionThread() {
  stop();
}

void SessionThread::run() {
  if (loop_.joinable()) return;
  // Keeps run() from returning while no handler is pending.
  work_.emplace(io_.get_executor());
  loop_ = std::thread([this] { io_.run(); });
}

void SessionThread::stop() {
  if (!loop_.joinable()) return;
  work_.reset();
  io_.stop();
  loop_.join();
}

int SessionThread::finish() {
  stop();
  return session_.finish();
}

}  // namespace krv
