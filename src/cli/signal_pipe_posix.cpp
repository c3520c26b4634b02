/*
 * Carries signals out of handler context through a pipe: onSignal writes the number as one byte,
 * the notifier wakes drain on the event loop, and drain emits received for each byte.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "cli/signal_pipe.h"

namespace krv {

namespace {

volatile sig_atomic_t writeEnd = -1;

extern "C" void onSignal(int sig) {
  // write can change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  // A full pipe drops the signal: there are already plenty queued.
  [[maybe_unused]] const auto n = ::write(writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> handled, QObject* parent) : QObject(parent) {
  // Nonblocking keeps the handler from hanging on a full pipe and lets drain's loop end once it is
  // empty.
  if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  writeEnd = fds_[1];
  notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::drain);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : handled) {
    struct sigaction old {};
    ::sigaction(sig, &sa, &old);
    previous_.emplace_back(sig, old);
  }
}

SignalPipe::~SignalPipe() {
  // Earlier handlers return before the pipe closes.
  for (const auto& [sig, old] : previous_) ::sigaction(sig, &old, nullptr);
  delete notifier_;
  writeEnd = -1;
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void SignalPipe::drain() {
  unsigned char byte = 0;
  while (::read(fds_[0], &byte, 1) == 1) emit received(byte);
}

}  // namespace krv
