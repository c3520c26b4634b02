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
  krv::JournalView view;
  view.resize(382, 527);
  view.show();
  QApplication::processEvents();
  krv::PaneSink sink(view);

  std::vector<std::string> lines;
  for (long i = 0; i < 1000; ++i) lines.push_back(lineFor(i));

  // Cost per line in each tenth of the run, and over `sample` lines near
  // the first line, line 100,000 and the last line.
  const long sample = std::max(1L, std::min(1000L, total / 10));
  const long near[] = {0, std::min(100'000L, total - sample), total - sample};
  double nearUs[3] = {0, 0, 0};
  std::vector<double> decileUs;
  QElapsedTimer all;
  QElapsedTimer decile;
  QElapsedTimer window;
  all.start();
  decile.start();
  for (long i = 0; i < total; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (i == near[c]) window.restart();
    }
    sink.printLine(lines[static_cast<std::size_t>(i % 1000)]);
    for (int c = 0; c < 3; ++c) {
      if (i + 1 == near[c] + sample)
        nearUs[c] = double(window.nsecsElapsed()) / 1e3 / double(sample);
    }
    if ((i + 1) % (total / 10) == 0 && decileUs.size() < 10) {
      decileUs.push_back(double(decile.nsecsElapsed()) / 1e3 / double(total / 10));
      decile.restart();
    }
  }
  const double seconds = double(all.nsecsElapsed()) / 1e9;

  std::printf("lines: %ld, platform: %s\n", total, qPrintable(QApplication::platformName()));
  std::printf("lines per second: %.0f\n", double(total) / seconds);
  std::printf("us per line near line 1: %.1f, near 100000: %.1f, near %ld: %.1f\n", nearUs[0],
              nearUs[1], total, nearUs[2]);
  std::printf("us per line by tenth:");
  for (double us : decileUs) std::printf(" %.1f", us);
  std::printf("\nlast tenth / first tenth: %.2f\n", decileUs.back() / decileUs.front());
  std::printf("resident memory: %.1f MB\n", double(residentKiB()) / 1024.0);
  return 0;
}
