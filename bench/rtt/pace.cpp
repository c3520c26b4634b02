// How long a host waits for each kind of reply on a real line: krvsim
// --headless --pace at a line speed, over a socat pty pair, each exchange
// timed from the request's write to the reply's last check character, with
// the longest gap between two bytes of what came back. A fresh printer
// answers a day's commands; a second one, whose memory holds totals of 18
// digits, the widest subtotal, status and report answers.
//
//   pace_bench [--baud B] [--rounds R] [--krvsim PATH]
//
// The figures are what docs/protocol.md gives a host's developer under
// "How long to wait"; there is no goal.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_pair.h"
#include "support/frames.h"
#include "support/host.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace krv::bench;

constexpr char kStx = 2;
constexpr char kEtx = 3;
constexpr char kFs = 28;

struct Exchange {
  const char* what;
  std::string payload;
};

struct Timing {
  std::size_t sent = 0;
  std::size_t back = 0;
  double firstMs = 0;
  double wholeMs = 0;
  double gapMs = 0;  // the longest between two reads that brought bytes
};

std::string fields(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) {
    if (!out.empty()) out.push_back(kFs);
    out += p;
  }
  return out;
}

// One request and everything that comes back for it: DC2 bytes, the reply
// (its own ETX comes after the 13 bytes of echo and status words) and as
// many check characters as its byte sum needs.
Timing exchange(int fd, char sequence, const std::string& payload) {
  const std::string request = withChecksum(std::string{kStx, sequence} + payload + kEtx);
  Timing t;
  t.sent = request.size();
  std::string got;
  const auto start = Clock::now();
  auto last = start;
  bool first = true;
  writeAll(fd, request);
  std::size_t stx = std::string::npos;
  std::size_t end = std::string::npos;
  while (end == std::string::npos || got.size() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) throw std::runtime_error("no reply within 30 s");
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("read failed");
    const auto now = Clock::now();
    const double sinceLast = std::chrono::duration<double, std::milli>(now - last).count();
    if (first) {
      t.firstMs = std::chrono::duration<double, std::milli>(now - start).count();
      first = false;
    } else {
      t.gapMs = std::max(t.gapMs, sinceLast);
    }
    last = now;
    got.append(buf, static_cast<std::size_t>(n));
    if (stx == std::string::npos) stx = got.find(kStx);
    if (stx != std::string::npos && end == std::string::npos) {
      const std::size_t etx = got.find(kEtx, stx + 13);
      if (etx != std::string::npos) {
        unsigned sum = 0;
        for (std::size_t i = stx; i <= etx; ++i) sum += static_cast<unsigned char>(got[i]);
        std::size_t digits = 0;
        for (unsigned s = sum; s != 0; s >>= 4) ++digits;
        end = etx + 1 + std::max<std::size_t>(4, digits);
      }
    }
  }
  t.back = got.size();
  t.wholeMs = std::chrono::duration<double, std::milli>(last - start).count();
  return t;
}

// A memoria.pf whose day totals (and the open document's) have 18 digits,
// their sums within the 64-bit range, no document open.
void writeWideMemory(const fs::path& folder) {
  std::ofstream out(folder / "memoria.pf", std::ios::binary);
  for (int line = 0; line < 68; ++line) {
    const int slot = line / 4;
    const bool counters = line % 4 == 2;
    std::string v = "0";
    if (!counters && slot < 8) v = "-999999999999999999";
    if (!counters && slot == 8 && line % 4 != 0) v = "999999999999999999";  // the day's IGTF
    if (counters && slot == 3) v = "9999999999";                            // paymentCount
    out << v << "\r\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  DriverOptions options{KRV_KRVSIM_PATH, 1, 3};  // --round-trips is not used
  std::string baud = "1200";
  const auto more = [&](std::string_view name, const char* value) {
    if (name != "--baud") return false;
    baud = value;
    return true;
  };
  if (!parseDriverOptions(argc, argv, options, more, "[--baud B]")) return 2;

  // In the order they are sent: the invoice is open for the item and its
  // subtotal, closed by the payment, so each round ends where it began.
  const std::vector<Exchange> day = {
      {"{ cash drawer", fields({"{", ""})},
      {"@ invoice, name and RIF", fields({"@", "Cliente Uno", "J-12345678-9", "", "", "", "", ""})},
      {"B item", fields({"B", "Cafe", "1000", "250", "1600", ""})},
      {"C subtotal", "C"},
      {"E paid and closed", fields({"E", "U", "1000"})},
      {"8 N general status", fields({"8", "N"})},
      {"identification", "\x80"},
      {"9 X report of a small day", fields({"9", "X"})},
  };
  const std::vector<Exchange> wide = {
      {"8 A, totals of 18 digits", fields({"8", "A"})},
      {"C, totals of 18 digits", "C"},
      {"9 X, totals of 18 digits", fields({"9", "X"})},
  };

  int status = 0;
  try {
    Scratch scratch("pace");
    const auto printer = [&](const std::string& name, bool wideMemory) {
      const fs::path dir = scratch.pairedFolder(name);
      if (wideMemory) writeWideMemory(dir);
      scratch.start({options.krvsim, "--headless", "--pace", "--baud", baud, "--dir", dir.string(),
                     "--clock", "2024-03-15 14:32:07", "--clock-frozen"});
      return openRaw(krv::portPairPaths(dir).hostEnd);
    };
    const int dayFd = printer("day", false);
    const int wideFd = printer("wide", true);

    // The worst of the rounds, exchange by exchange.
    std::vector<Timing> worst(day.size() + wide.size());
    char sequence = ' ';
    const auto run = [&](int fd, const Exchange& e, Timing& w) {
      sequence = sequence >= '~' ? '!' : static_cast<char>(sequence + 1);
      const Timing t = exchange(fd, sequence, e.payload);
      w.sent = t.sent;
      w.back = std::max(w.back, t.back);
      w.firstMs = std::max(w.firstMs, t.firstMs);
      w.wholeMs = std::max(w.wholeMs, t.wholeMs);
      w.gapMs = std::max(w.gapMs, t.gapMs);
    };
    for (int r = 0; r < options.rounds; ++r) {
      for (std::size_t i = 0; i < day.size(); ++i) run(dayFd, day[i], worst[i]);
      for (std::size_t i = 0; i < wide.size(); ++i) run(wideFd, wide[i], worst[day.size() + i]);
    }

    std::printf("%s bit/s, %d rounds; times from the request's write, the worst of the rounds\n",
                baud.c_str(), options.rounds);
    std::printf("%-28s %5s %5s %10s %10s %9s\n", "exchange", "sent", "back", "first ms", "whole ms",
                "gap ms");
    for (std::size_t i = 0; i < worst.size(); ++i) {
      const Timing& w = worst[i];
      const char* what = i < day.size() ? day[i].what : wide[i - day.size()].what;
      std::printf("%-28s %5zu %5zu %10.0f %10.0f %9.1f\n", what, w.sent, w.back, w.firstMs,
                  w.wholeMs, w.gapMs);
    }
    ::close(dayFd);
    ::close(wideFd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pace_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
