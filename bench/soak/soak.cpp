// Soak driver: sends a day's mix of frames, again and again, to the headless
// simulator over its pty pair and checks every reply against an in-process
// simulator fed the same frames. Samples the simulator's resident memory,
// its open descriptors and the journal's size as it goes.
//
//   soak --krvsim PATH [--frames N] [--sample N] [--keep]
//
// Exit status 0 when no reply was lost or wrong and no descriptor leaked.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/simulator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The simulator goes with the driver when the driver is interrupted.
volatile pid_t simulatorPid = -1;

void stopSimulator(int sig) {
  if (simulatorPid > 0) ::kill(simulatorPid, SIGTERM);
  ::_exit(128 + sig);
}

struct NullSink : krv::JournalSink {
  void printLine(std::string_view) override {}
};

struct CapturePort : krv::Port {
  bool write(std::string_view bytes) override {
    out.append(bytes);
    return true;
  }
  std::string out;
};

// The oracle's clock never moves; replies that carry the time are compared
// digit for digit only outside the digits.
struct StillClock : krv::Clock {
  krv::LocalTime now() override { return {2024, 3, 15, 14, 32, 7}; }
};

std::string frame(char seq, const std::string& payload) {
  return std::string(1, krv::STX) + seq + payload + krv::ETX + "0000";
}

std::string fields(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back(krv::FS);
    out += p;
  }
  return out;
}

// One business cycle as a point-of-sale host sends it: invoices in every
// tax class paid in cash and in foreign currency, a credit note, status
// polls, a non-fiscal slip, the drawer, identification, an unknown command;
// an X report every 200 cycles and a Z report every 1000.
std::vector<std::string> cycle(long n) {
  const std::string sep(1, krv::FS);
  std::vector<std::string> p;
  p.push_back(fields({"@", "Comercial Los Andes CA", "J-12345678-9", "", "", "", "", ""}));
  const char* taxes[] = {"0", "1600", "800", "3100", "1"};
  for (int i = 0; i < 5; ++i) {
    p.push_back(fields({"B", "Articulo " + std::to_string(i), std::to_string(1000 + 250 * i),
                        std::to_string(100 + n % 997 + 37 * i), taxes[i], "1"}));
  }
  p.push_back(fields({"A", "Gracias por su compra"}));
  p.push_back("C");
  p.push_back(fields({"8", "N"}));
  if (n % 2 == 0) {
    p.push_back(fields({"E", "01", "100000"}));
  } else {
    p.push_back(fields({"E", "B", "500000"}));
    p.push_back("E");
  }
  p.push_back(fields({"@", "Comercial Los Andes CA", "V-1", "0000000001", "QXW9000001",
                      "15/03/2024", "14:30:00", "D"}));
  p.push_back(fields({"B", "Devolucion", "1000", "1299", "1600", "1"}));
  p.push_back(fields({"E", "01", "1506"}));
  p.push_back(fields({"8", "A"}));
  p.push_back(fields({"8", "U"}));
  p.push_back("H");
  p.push_back(fields({"I", "Cupon valido hasta 31-03-2024"}));
  p.push_back("J");
  p.push_back("{" + sep);
  p.push_back(std::string(1, '\x80'));
  p.push_back(fields({"Z", "1"}));
  if (n % 200 == 199) p.push_back(fields({"9", "X"}));
  if (n % 1000 == 999) p.push_back(fields({"9", "Z"}));
  return p;
}

long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long openFds(pid_t pid) {
  std::error_code ec;
  long n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return ec ? -1 : n;
}

// Reads exactly `n` bytes or gives up after `timeoutMs` of silence.
std::string readReply(int fd, std::size_t n, int timeoutMs) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// Same length; outside the checksum, bytes differ only where both are
// digits (the time fields); the checksum adds up.
bool sameReplyButTheTime(const std::string& want, const std::string& got) {
  if (want.size() != got.size()) return false;
  const std::size_t etx = got.rfind(krv::ETX);
  if (etx == std::string::npos || etx != want.rfind(krv::ETX)) return false;
  for (std::size_t i = 0; i <= etx; ++i) {
    const bool digits = std::isdigit(static_cast<unsigned char>(want[i])) &&
                        std::isdigit(static_cast<unsigned char>(got[i]));
    if (want[i] != got[i] && !digits) return false;
  }
  const std::size_t start = got.find(krv::STX);
  if (start == std::string::npos) return false;
  const std::string reply = got.substr(start);
  const std::size_t end = reply.rfind(krv::ETX);
  return krv::replyChecksum(reply.substr(0, end + 1)) == reply.substr(end + 1);
}

// Control bytes as <n>, for the report of a bad reply.
std::string shown(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 32 || u > 126 ? "<" + std::to_string(u) + ">" : std::string(1, c);
  }
  return out;
}

void drain(int fd) {
  while (!readReply(fd, 4096, 200).empty()) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string krvsim;
  long frames = 1000000;
  long sample = 100000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--krvsim" && i + 1 < argc) {
      krvsim = argv[++i];
    } else if (a == "--frames" && i + 1 < argc) {
      frames = std::atol(argv[++i]);
    } else if (a == "--sample" && i + 1 < argc) {
      sample = std::atol(argv[++i]);
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: soak --krvsim PATH [--frames N] [--sample N] [--keep]\n");
      return 2;
    }
  }
  if (krvsim.empty() || sample <= 0) {
    std::fprintf(stderr, "soak: --krvsim PATH is required\n");
    return 2;
  }

  std::string dirTemplate = (fs::temp_directory_path() / "krv-soak-XXXXXX").string();
  if (::mkdtemp(dirTemplate.data()) == nullptr) return 1;
  const fs::path dir = dirTemplate;
  const fs::path journal = dir / "journal.txt";

  // The simulator: journal to a file, messages to another, no console input.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, journal.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "messages.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string dirArg = dir.string();
  char* const args[] = {krvsim.data(),
                        const_cast<char*>("--headless"),
                        const_cast<char*>("--dir"),
                        const_cast<char*>(dirArg.c_str()),
                        const_cast<char*>("--create-pair"),
                        nullptr};
  pid_t sim = -1;
  if (::posix_spawn(&sim, krvsim.c_str(), &actions, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "soak: cannot start %s\n", krvsim.c_str());
    return 1;
  }
  posix_spawn_file_actions_destroy(&actions);
  simulatorPid = sim;
  ::signal(SIGINT, stopSimulator);
  ::signal(SIGTERM, stopSimulator);

  // The host end appears once the pair is up; the printer end is opened by
  // the simulator right after.
  const fs::path hostEnd = dir / "COM96";
  int fd = -1;
  for (int i = 0; i < 500 && fd < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fs::exists(hostEnd)) fd = ::open(hostEnd.c_str(), O_RDWR | O_NOCTTY);
  }
  if (fd < 0) {
    std::fprintf(stderr, "soak: no host port at %s\n", hostEnd.c_str());
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    return 1;
  }
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  // Wait until the simulator answers at all before the clock starts.
  for (int i = 0; i < 100; ++i) {
    const std::string probe = frame('!', std::string(1, '\x80'));
    if (::write(fd, probe.data(), probe.size()) != static_cast<ssize_t>(probe.size())) break;
    if (!readReply(fd, 1, 100).empty()) break;
  }
  drain(fd);

  NullSink sink;
  CapturePort oraclePort;
  StillClock stillClock;
  const krv::FixedRegionalSettings regional;
  krv::TransientMemoryStore oracleMemory;
  krv::Simulator oracle(sink, oraclePort, stillClock, regional, oracleMemory);
  oracle.resetForStart();
  // The probe frames went to the real simulator only; they change nothing
  // (identification), so both start from the same memory.

  long sent = 0, lost = 0, wrong = 0, firstRss = -1, maxRss = 0, lastRss = 0;
  long firstFds = -1, lastFds = 0;
  const auto start = Clock::now();
  std::printf("%10s %10s %8s %5s %12s %8s\n", "frames", "seconds", "rss_kB", "fds", "journal_B",
              "frames/s");
  for (long n = 0; sent < frames; ++n) {
    for (const std::string& payload : cycle(n)) {
      if (sent >= frames) break;
      const char seq = static_cast<char>(' ' + sent % 95);
      const std::string request = frame(seq, payload);
      oraclePort.out.clear();
      oracle.receive(request);
      const std::string want = oraclePort.out;
      if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        std::fprintf(stderr, "soak: write failed: %s\n", std::strerror(errno));
        lost += frames - sent;
        sent = frames;
        break;
      }
      ++sent;
      const std::string got = readReply(fd, want.size(), 5000);
      if (got.size() < want.size()) {
        ++lost;
        if (lost <= 10) {
          std::fprintf(stderr, "soak: frame %ld: reply lost\n  sent %s\n  want %s\n  got  %s\n",
                       sent, shown(request).c_str(), shown(want).c_str(), shown(got).c_str());
        }
        drain(fd);
      } else if (got != want &&
                 !((payload[0] == '8' || payload[0] == '9') && sameReplyButTheTime(want, got))) {
        ++wrong;
        if (wrong <= 10)
          std::fprintf(stderr, "soak: frame %ld (%c): wrong reply\n", sent, payload[0]);
        drain(fd);
      }
      if (sent % sample == 0 || sent == frames) {
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        lastRss = residentKb(sim);
        lastFds = openFds(sim);
        if (firstRss < 0) firstRss = lastRss;
        if (firstFds < 0) firstFds = lastFds;
        maxRss = std::max(maxRss, lastRss);
        std::error_code ec;
        const auto journalBytes = fs::file_size(journal, ec);
        std::printf("%10ld %10.1f %8ld %5ld %12llu %8.0f\n", sent, secs, lastRss, lastFds,
                    static_cast<unsigned long long>(ec ? 0 : journalBytes), sent / secs);
        std::fflush(stdout);
      }
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();

  ::kill(sim, SIGTERM);
  int status = 0;
  ::waitpid(sim, &status, 0);
  ::close(fd);

  std::printf(
      "frames %ld  lost %ld  wrong %ld  seconds %.1f  frames/s %.0f\n"
      "rss_kB first %ld last %ld max %ld  fds first %ld last %ld  simulator exit %d\n",
      sent, lost, wrong, secs, sent / secs, firstRss, lastRss, maxRss, firstFds, lastFds,
      WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
  if (keep) {
    std::printf("kept %s\n", dir.c_str());
  } else {
    fs::remove_all(dir);
  }
  return lost == 0 && wrong == 0 && lastFds <= firstFds ? 0 : 1;
}
