// A day's million lines on the page's window, said the way the session
// says them: what saying a line costs the printer's thread, how soon the
// page's window has taken them all, the memory it then holds, and how long
// the page waits for what it asks of a roll that long: a screen of rows at
// the end and at the start, a find that goes through every line, and the
// whole journal to download. Prints its figures; takes the number of lines
// as its one argument (default 1,000,000).

#include <malloc.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "journal/clock.h"
#include "journal/regional.h"
#include "net/asio.h"
#include "session/printer_session.h"
#include "support/journal_lines.h"
#include "web/web_front.h"

namespace {

using Clock = std::chrono::steady_clock;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Bytes the program holds now (what it freed not counted, unlike the
// resident size, which keeps a burst's peak).
double heldMB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1e6;
}

struct StillClock : krv::Clock {
  krv::LocalTime now() override { return {2025, 1, 31, 10, 0, 0}; }
};

struct NoSession : krv::SessionCommands {
  void save() override {}
  void saveAtEnd() override {}
  void setDebug(bool) override {}
  void addFault(krv::Fault) override {}
  void clearFaults() override {}
  void createPair() override {}
  void installDriver(std::filesystem::path) override {}
  krv::SessionSnapshot snapshot() const override { return {}; }
};

// One request of the page, answered on the server's loop: its body and
// how long it took.
struct Asked {
  std::string body;
  double ms = 0;
};

Asked ask(krv::WebFront& front, const std::string& what, krv::PageSource::Query query) {
  std::mutex m;
  std::condition_variable done;
  bool answered = false;
  Asked out;
  const auto start = Clock::now();
  front.get(what, query, [&](krv::WebAnswer a) {
    std::lock_guard lock(m);
    out.body = a.body ? *a.body : std::string();
    out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    answered = true;
    done.notify_one();
  });
  std::unique_lock lock(m);
  done.wait(lock, [&] { return answered; });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const long total = std::max(10L, argc > 1 ? std::atol(argv[1]) : 1'000'000);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread loop([&] { io.run(); });

  StillClock clock;
  krv::FixedRegionalSettings regional;
  NoSession session;
  const long before = residentKiB();
  const double heldBefore = heldMB();
  {
    krv::WebFront front(io, session, clock, regional);
    front.started();

    const auto start = Clock::now();
    for (long i = 0; i < total; ++i) front.observer().journalLine(krv::bench::journalLikeLine(i));
    const double said = std::chrono::duration<double>(Clock::now() - start).count();
    // Taken in: the state says every line is on the roll.
    const std::string want = "\"lines\":" + std::to_string(total + 1);
    while (ask(front, "state", {}).body.find(want) == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double taken = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "%ld lines said in %.2f s (%.2f us a line on the printer's thread), all on the "
        "roll after %.2f s\n",
        total, said, said * 1e6 / static_cast<double>(total), taken);
    std::printf(
        "memory: %.1f MB more held (%.0f bytes a line); %ld KiB more resident, the burst "
        "of saying them all at once included\n",
        heldMB() - heldBefore, (heldMB() - heldBefore) * 1e6 / static_cast<double>(total),
        residentKiB() - before);

    const Asked end = ask(front, "rows", {{"from", std::to_string(total - 50)}, {"count", "50"}});
    const Asked first = ask(front, "rows", {{"from", "0"}, {"count", "50"}});
    const Asked middle = ask(front, "rows", {{"from", std::to_string(total / 2)}, {"count", "50"}});
    std::printf("a screen of rows: at the end %.2f ms, at the start %.2f ms, midway %.2f ms\n",
                end.ms, first.ms, middle.ms);
    const Asked nowhere = ask(front, "find", {{"text", "no está impreso"}});
    const Asked last =
        ask(front, "find", {{"text", krv::bench::journalLikeLine(total - 1)}, {"back", "1"}});
    std::printf("find: through every line %.1f ms, the last line backward %.2f ms\n", nowhere.ms,
                last.ms);
    const Asked text = ask(front, "journal", {});
    const Asked again = ask(front, "journal", {});
    std::printf("the whole journal: %.1f MB made in %.0f ms, asked again %.2f ms\n",
                static_cast<double>(text.body.size()) / 1e6, text.ms, again.ms);
  }
  work.reset();
  loop.join();
  return 0;
}
