// Journal lines per second in the window, said the way the session says
// them: from the session's own thread, through the window's queue, to the pane on
// the window's thread, which takes what has come and paints. Shows what
// saying a line costs the printer's thread (it must not grow with the
// roll), how fast the pane keeps up, and how the pane's cost changes as
// the roll grows. Prints its figures; takes the number of lines as its one
// argument (default 1,000,000).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/journal_view.h"
#include "support/journal_lines.h"
#include "view/window_queue.h"

namespace {

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const long total = std::max(10L, argc > 1 ? std::atol(argv[1]) : 1'000'000);
  krv::JournalView view;
  view.resize(382, 527);
  view.show();
  QApplication::processEvents();

  std::vector<std::string> lines;
  for (long i = 0; i < 1000; ++i) lines.push_back(krv::bench::journalLikeLine(i));

  // The pane's side: when each tenth of the roll has reached it.
  const long tenth = total / 10;
  std::vector<double> shownAtMs;
  QElapsedTimer clock;
  krv::WindowQueue queue;
  long shown = 0;
  const krv::WindowQueue::Handlers handlers{
      [&](std::span<const std::string> batch) {
        view.appendLines(batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
          if (++shown % tenth == 0) {
            shownAtMs.push_back(double(clock.nsecsElapsed()) / 1e6);
          }
        }
        if (shown == total) {
          QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
      },
      {},
      {}};
  queue.setWake([&] {
    QMetaObject::invokeMethod(
        &app, [&] { queue.drain(handlers); }, Qt::QueuedConnection);
  });

  // The printer's side: the cost of saying each tenth of the lines.
  std::vector<double> saidUs;
  std::atomic<bool> go{false};
  std::thread printer([&] {
    while (!go) std::this_thread::yield();
    QElapsedTimer t;
    t.start();
    for (long i = 0; i < total; ++i) {
      queue.journalLine(lines[static_cast<std::size_t>(i % 1000)]);
      if ((i + 1) % tenth == 0 && saidUs.size() < 10) {
        saidUs.push_back(double(t.nsecsElapsed()) / 1e3 / double(tenth));
        t.restart();
      }
    }
  });
  clock.start();
  go = true;
  app.exec();
  printer.join();
  view.paintPending();
  const double seconds = double(clock.nsecsElapsed()) / 1e9;

  std::printf("lines: %ld, platform: %s\n", total, qPrintable(QApplication::platformName()));
  std::printf("lines per second on the pane: %.0f (all shown after %.2f s)\n",
              double(total) / seconds, seconds);
  std::printf("us to say a line, by tenth:");
  for (double us : saidUs) std::printf(" %.2f", us);
  std::printf("\nus per line on the pane, by tenth:");
  double last = 0;
  std::vector<double> paneUs;
  for (double ms : shownAtMs) {
    paneUs.push_back((ms - last) * 1e3 / double(tenth));
    last = ms;
  }
  for (double us : paneUs) std::printf(" %.2f", us);
  // Lines come in batches; a tenth that came inside one batch shows as 0.
  std::printf("\n");
  std::printf("resident memory: %.1f MB\n", double(residentKiB()) / 1024.0);
  return 0;
}
