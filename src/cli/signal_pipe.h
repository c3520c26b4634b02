#pragma once

#include <signal.h>

#include <QObject>
#include <QSocketNotifier>
#include <initializer_list>
#include <utility>
#include <vector>

namespace krv {

// Turns POSIX signals into a Qt signal on the event loop's thread: the
// handler only writes the signal number to a pipe, so everything done about
// it (saving, closing the port) runs outside signal context.
class SignalPipe : public QObject {
  Q_OBJECT

 public:
  // One instance per process: the handlers share a single pipe.
  explicit SignalPipe(std::initializer_list<int> handled, QObject* parent = nullptr);
  ~SignalPipe() override;

 signals:
  void received(int signal);

 private:
  void drain();

  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace krv
