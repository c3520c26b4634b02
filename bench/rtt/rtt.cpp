// Round trips per second and latency percentiles of krvsim --headless over a
// socat pty pair, against a trivial responder on the same kind of pair that
// answers every frame with a fixed reply of the same length. Both are driven
// alternately in rounds, so a busy neighbour on the machine hurts both alike.
//
//   rtt_bench [--round-trips N] [--rounds R] [--side-by-side S] [--krvsim PATH]
//
// The ratio lines compare the simulator with the responder; the goals are
// at least 0.97 of its round trips per second, at most 1.1 times its p99,
// and a resident set of at most 8 MB. Then S simulators (16 by default) run
// side by side, each in its own folder on its own pair, each host doing its
// round trips at the same time as the others.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/port_pair.h"
#include "support/frames.h"
#include "support/host.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace krv::bench;

struct Result {
  std::vector<double> latencies;  // microseconds
  double seconds = 0;
};

void measure(int fd, std::size_t replySize, int count, Result& r) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    r.latencies.push_back(roundTrip(fd, kIdentifyRequest, replySize));
  }
  r.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  DriverOptions options{KRV_KRVSIM_PATH};
  int sideBySide = 16;
  const auto more = [&](std::string_view name, const char* value) {
    if (name != "--side-by-side") return false;
    sideBySide = std::atoi(value);
    return true;
  };
  if (!parseDriverOptions(argc, argv, options, more, "[--side-by-side S]")) return 2;
  const std::string& krvsim = options.krvsim;
  const int roundTrips = options.roundTrips;
  const int rounds = options.rounds;

  int status = 0;
  try {
    Scratch scratch("rtt");
    const fs::path simDir = scratch.pairedFolder("sim");
    const fs::path responderDir = scratch.pairedFolder("responder");
    const pid_t simPid = scratch.start({krvsim, "--headless", "--dir", simDir.string()});
    scratch.start({fs::read_symlink("/proc/self/exe").string(), "--respond",
                   krv::portPairPaths(responderDir).printerEnd.string()});

    const int simFd = openRaw(krv::portPairPaths(simDir).hostEnd);
    const int responderFd = openRaw(krv::portPairPaths(responderDir).hostEnd);
    const std::size_t replySize = identifyReply().size();

    // Warm-up; the simulator's first answer also proves its port is open.
    Result warm;
    measure(simFd, replySize, 50, warm);
    measure(responderFd, replySize, 50, warm);

    Result sim, responder;
    std::vector<double> roundRatios;
    for (int r = 0; r < rounds; ++r) {
      const double simBefore = sim.seconds, responderBefore = responder.seconds;
      measure(simFd, replySize, roundTrips, sim);
      measure(responderFd, replySize, roundTrips, responder);
      roundRatios.push_back((responder.seconds - responderBefore) / (sim.seconds - simBefore));
    }

    auto report = [](const char* name, const Result& r) {
      std::printf("%-10s %8zu round trips  %9.0f /s  p50 %7.1f us  p99 %7.1f us\n", name,
                  r.latencies.size(), static_cast<double>(r.latencies.size()) / r.seconds,
                  percentile(r.latencies, 0.50), percentile(r.latencies, 0.99));
    };
    report("krvsim", sim);
    report("responder", responder);
    const double rate = percentile(roundRatios, 0.50);
    const double p99 = percentile(sim.latencies, 0.99) / percentile(responder.latencies, 0.99);
    std::printf(
        "ratio round trips/s %.3f (median of %d rounds; goal >= 0.97)  "
        "p99 %.2f (goal <= 1.10)\n",
        rate, rounds, p99);
    const Memory mem = memoryOf(simPid);
    std::printf("krvsim resident %.1f MB, peak %.1f MB (goal <= 8 MB)\n",
                static_cast<double>(mem.rssKb) / 1024, static_cast<double>(mem.peakKb) / 1024);
    ::close(simFd);
    ::close(responderFd);

    // Side by side: every host at once, each against its own simulator.
    std::vector<int> fds;
    std::vector<pid_t> manyPids;
    for (int k = 0; k < sideBySide; ++k) {
      const fs::path dir = scratch.pairedFolder("many" + std::to_string(k));
      manyPids.push_back(scratch.start({krvsim, "--headless", "--dir", dir.string()}));
      fds.push_back(openRaw(krv::portPairPaths(dir).hostEnd));
    }
    std::vector<Result> many(fds.size());
    std::vector<std::string> failures(fds.size());
    const auto manyStart = Clock::now();
    {
      std::vector<std::thread> hosts;
      for (std::size_t k = 0; k < fds.size(); ++k) {
        hosts.emplace_back([&, k] {
          try {
            measure(fds[k], replySize, roundTrips * 5, many[k]);
          } catch (const std::exception& e) {
            failures[k] = e.what();
          }
        });
      }
      for (auto& t : hosts) t.join();
    }
    const double manySeconds = std::chrono::duration<double>(Clock::now() - manyStart).count();
    std::vector<double> all;
    long worstRss = 0;
    int answered = 0;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      all.insert(all.end(), many[k].latencies.begin(), many[k].latencies.end());
      answered += failures[k].empty() &&
                  many[k].latencies.size() == static_cast<std::size_t>(roundTrips * 5);
      worstRss = std::max(worstRss, memoryOf(manyPids[k]).rssKb);
      if (!failures[k].empty()) std::fprintf(stderr, "simulator %zu: %s\n", k, failures[k].c_str());
      ::close(fds[k]);
    }
    std::printf(
        "side by side %d simulators: %d answered every round trip, %zu round trips in %.2f s "
        "(%.0f /s), p50 %.1f us, p99 %.1f us, largest resident %.1f MB\n",
        sideBySide, answered, all.size(), manySeconds,
        static_cast<double>(all.size()) / manySeconds, all.empty() ? 0 : percentile(all, 0.50),
        all.empty() ? 0 : percentile(all, 0.99), static_cast<double>(worstRss) / 1024);
    if (answered != sideBySide) status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rtt_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
