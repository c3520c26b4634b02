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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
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

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The identification request, and the reply the printer gives it at start-up.
const std::string kRequest(
    "\x02!\x80\x03"
    "0000",
    8);
const std::string kReply = std::string(
                               "\x02!\x80\x03"
                               "0080\x1c"
                               "0600\x1c",
                               14) +
                           "QXW9000001\x1cJ-40718253-6\x1c"
                           "26.5\x1c"
                           "1df0de\x1c"
                           "22003c000947313037363132\x1c"
                           "B\x03";

std::string withChecksum(std::string body) {
  unsigned sum = 0;
  for (const unsigned char c : body) sum += c;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", sum);
  return body + hex;
}

int openRaw(const fs::path& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0)
    throw std::runtime_error("cannot open " + device.string() + ": " + std::strerror(errno));
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &t);
  return fd;
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The trivial responder: a frame ends four bytes after its ETX; answer each
// with the fixed reply. No parsing beyond that.
[[noreturn]] void respond(const fs::path& device) {
  const int fd = openRaw(device);
  const std::string reply = withChecksum(kReply);
  char buf[4096];
  int afterEtx = -1;  // check characters still to come, -1 outside a trailer
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(0);
    for (ssize_t i = 0; i < n; ++i) {
      if (afterEtx > 0 && --afterEtx == 0) {
        writeAll(fd, reply);
        afterEtx = -1;
      } else if (afterEtx < 0 && buf[i] == '\x03') {
        afterEtx = 4;
      }
    }
  }
}

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);  // piped-in end: the simulator keeps running
    ::dup2(devnull, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// One round trip: the whole reply is in when its check characters are.
double roundTrip(int fd, std::size_t replySize) {
  const auto start = Clock::now();
  writeAll(fd, kRequest);
  std::size_t got = 0;
  char buf[512];
  while (got < replySize) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) throw std::runtime_error("no reply within 10 s");
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("read failed");
    got += static_cast<std::size_t>(n);
  }
  if (got != replySize) throw std::runtime_error("reply of unexpected length");
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Result {
  std::vector<double> latencies;  // microseconds
  double seconds = 0;
};

void measure(int fd, std::size_t replySize, int count, Result& r) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) r.latencies.push_back(roundTrip(fd, replySize));
  r.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's resident set and its peak, in kB, from /proc.
struct Memory {
  long rssKb = -1;
  long peakKb = -1;
};
Memory memoryOf(pid_t pid) {
  Memory m;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return m;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    std::sscanf(line, "VmRSS: %ld", &m.rssKb);
    std::sscanf(line, "VmHWM: %ld", &m.peakKb);
  }
  std::fclose(f);
  return m;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[index];
}

}  // namespace

int main(int argc, char** argv) {
  std::string krvsim = KRV_KRVSIM_PATH;
  int roundTrips = 200;
  int rounds = 30;
  int sideBySide = 16;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--respond" && i + 1 < argc) respond(argv[++i]);
    if (a == "--krvsim" && i + 1 < argc) {
      krvsim = argv[++i];
    } else if (a == "--round-trips" && i + 1 < argc) {
      roundTrips = std::atoi(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "--side-by-side" && i + 1 < argc) {
      sideBySide = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--round-trips N] [--rounds R] [--side-by-side S] [--krvsim PATH]\n",
                   argv[0]);
      return 2;
    }
  }

  char pattern[] = "/tmp/krvsim-rtt-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const fs::path simDir = root / "sim", responderDir = root / "responder";
  fs::create_directories(simDir);
  fs::create_directories(responderDir);

  pid_t simPid = -1, responderPid = -1;
  krv::PortPairResult simPair, responderPair;
  std::vector<pid_t> manyPids;
  std::vector<krv::PortPairResult> manyPairs;
  int status = 0;
  try {
    simPair = krv::createPortPair(simDir, false);
    responderPair = krv::createPortPair(responderDir, false);
    if (!simPair.ok || !responderPair.ok) {
      throw std::runtime_error("pair: " + simPair.message + responderPair.message);
    }
    simPid = spawn({krvsim, "--headless", "--dir", simDir.string()});
    responderPid = spawn({fs::read_symlink("/proc/self/exe").string(), "--respond",
                          krv::portPairPaths(responderDir).printerEnd.string()});

    const int simFd = openRaw(krv::portPairPaths(simDir).hostEnd);
    const int responderFd = openRaw(krv::portPairPaths(responderDir).hostEnd);
    const std::size_t replySize = withChecksum(kReply).size();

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
    for (int k = 0; k < sideBySide; ++k) {
      const fs::path dir = root / ("many" + std::to_string(k));
      fs::create_directories(dir);
      manyPairs.push_back(krv::createPortPair(dir, false));
      if (!manyPairs.back().ok) throw std::runtime_error("pair: " + manyPairs.back().message);
      manyPids.push_back(spawn({krvsim, "--headless", "--dir", dir.string()}));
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
  stop(simPid);
  stop(responderPid);
  krv::endPortPair(simPair.pid);
  krv::endPortPair(responderPair.pid);
  for (const pid_t pid : manyPids) stop(pid);
  for (const auto& pair : manyPairs) krv::endPortPair(pair.pid);
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
