// Journal lines per second in the window, each line made visible as the
// printer does it (append, let events run, repaint), and how the cost of a
// line changes as the roll grows. Prints its figures; takes the number of
// lines as its one argument (default 1,000,000).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/journal_view.h"

namespace {

long residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

// Journal-like lines: 40 columns, labels and right-aligned amounts.
std::string lineFor(long i) {
  char buf[64];
  switch (i % 4) {
    case 0:
      std::snprintf(buf, sizeof buf, "Item %-18ld%17ld,%02ld", i, i / 100, i % 100);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "%06.3f%17ld,00%17ld,00", 1.0, i % 1000, i % 7000);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "----------------------------------------");
      break;
    default:
      std::snprintf(buf, sizeof buf, "FACTURA:%32.10ld", i);
  }
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const long total = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const long sample = std::max(1L, std::min(10'000L, total / 10));

  krv::JournalView view;
  view.resize(382, 527);
  view.show();
  QApplication::processEvents();
  krv::PaneSink sink(view);

  std::vector<std::string> lines;
  for (long i = 0; i < 1000; ++i) lines.push_back(lineFor(i));

  // Cost per line over `sample` lines starting at each checkpoint.
  const long checkpoints[] = {0, 100'000 - sample / 2, total - sample};
  double perLine[3] = {-1, -1, -1};
  QElapsedTimer all;
  QElapsedTimer window;
  all.start();
  for (long i = 0; i < total; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (i == checkpoints[c]) window.start();
      if (i == checkpoints[c] + sample && perLine[c] < 0) {
        perLine[c] = double(window.nsecsElapsed()) / 1000.0 / double(sample);
      }
    }
    sink.printLine(lines[static_cast<std::size_t>(i % 1000)]);
  }
  if (perLine[2] < 0) perLine[2] = double(window.nsecsElapsed()) / 1000.0 / double(sample);
  const double seconds = double(all.nsecsElapsed()) / 1e9;

  std::printf("lines: %ld, platform: %s\n", total, qPrintable(QApplication::platformName()));
  std::printf("lines per second: %.0f\n", double(total) / seconds);
  std::printf("us per line, first %ld lines: %.1f\n", sample, perLine[0]);
  if (total > 100'000) std::printf("us per line, near 100000: %.1f\n", perLine[1]);
  std::printf("us per line, last %ld lines: %.1f (%.2fx the first)\n", sample, perLine[2],
              perLine[2] / perLine[0]);
  std::printf("resident memory: %.1f MB\n", double(residentKiB()) / 1024.0);
  return 0;
}
