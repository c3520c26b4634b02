// Journal lines per second on the Windows window's paper under wine, and
// the process's working set as the roll grows to a million lines. Lines
// come as they do when the session prints faster than the pane paints: a
// screenful appended, then painted, the pane following the end, so every
// line is on screen at least once. --every-line paints after each line
// instead, the most a pane can be asked. Run on a display by bench/windows/journal.
//
//   journal_pane.exe [--every-line] [LINES [STEP]]    default 1000000 and 100000
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "win/journal_pane.h"

namespace {

double workingSetMb() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
}

// Lines like a day's reports: item lines, totals, now and then one that
// wraps and one with an accented letter.
std::vector<std::string> sampleLines() {
  return {
      "Cafe                (G)             2.50",
      "BI G 16.00%                         2.50",
      "IVA G 16.00%                        0.40",
      "Pi\xf1"
      "a                (P)             5.00",
      "Debug: Sal: [STX] [128][ETX]0080[FS]0600[FS]QXW9000001[FS]J-40718253-6[FS]26.5",
      "",
      "========= CORTE DE PAPEL ===============",
  };
}

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool everyLine = argc > 1 && std::strcmp(argv[1], "--every-line") == 0;
  if (everyLine) {
    --argc;
    ++argv;
  }
  const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long step = argc > 2 ? std::atol(argv[2]) : 100000;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KrvBench";
  RegisterClassExW(&wc);
  // The designed window: the pane 382 x 527.
  const HWND top = CreateWindowExW(0, L"KrvBench", L"journal bench", WS_OVERLAPPEDWINDOW, 200, 117,
                                   398, 607, nullptr, nullptr, wc.hInstance, nullptr);
  const HFONT font =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Fixedsys");
  const std::unique_ptr<krv::JournalPane> pane = krv::JournalPane::create(top, 1, font);
  MoveWindow(pane->handle(), 0, 0, 382, 527, TRUE);
  ShowWindow(top, SW_SHOWNORMAL);
  UpdateWindow(top);
  pump();

  const std::vector<std::string> lines = sampleLines();
  std::printf("%10s %12s %14s\n", "lines", "lines/s", "working set MB");
  const double startMb = workingSetMb();
  std::printf("%10d %12s %14.1f\n", 0, "-", startMb);
  double slowest = 1e18;
  double fastest = 0;
  double peakMb = startMb;
  auto chunkStart = std::chrono::steady_clock::now();
  const auto begin = chunkStart;
  long reported = 0;
  long paints = 0;  // batches taken and painted
  // A step's figures once the pane holds its last line.
  auto report = [&] {
    const long shown = static_cast<long>(pane->roll().lineCount()) - 1;
    while (reported + step <= shown) {
      reported += step;
      const auto now = std::chrono::steady_clock::now();
      const double rate =
          static_cast<double>(step) / std::chrono::duration<double>(now - chunkStart).count();
      const double mb = workingSetMb();
      slowest = std::min(slowest, rate);
      fastest = std::max(fastest, rate);
      peakMb = std::max(peakMb, mb);
      std::printf("%10ld %12.0f %14.1f\n", reported, rate, mb);
      std::fflush(stdout);
      chunkStart = now;
    }
  };
  // What the pane does with lines posted faster than it paints: a
  // screenful appended, then painted, so every line is on screen once.
  const long batch = everyLine ? 1 : pane->visibleRows();
  std::vector<std::string> some;
  for (long i = 1; i <= total; i += batch) {
    some.clear();
    for (long j = i; j < i + batch && j <= total; ++j) {
      some.push_back(lines[static_cast<std::size_t>(j) % lines.size()]);
    }
    pane->append(some);
    UpdateWindow(pane->handle());
    ++paints;
    if (paints % 100 == 0) pump();
    report();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf(
      "overall %.0f lines/s in %ld paints; slowest step %.0f, fastest %.0f (%.2f); "
      "peak working set %.1f MB\n",
      static_cast<double>(total) / seconds, paints, slowest, fastest, slowest / fastest, peakMb);
  DestroyWindow(top);
  DeleteObject(font);
  return 0;
}
