#include "host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/port_pair.h"
#include "support/frames.h"

namespace krv::bench {

int openRaw(const std::filesystem::path& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0)
    throw std::runtime_error("cannot open " + device.string() + ": " + std::strerror(errno));
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  // A read blocks until one byte is there, then returns what has come without waiting for more, so
  // no timer delay enters the measured times.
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

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from `args`, which outlives the execv call; the array is built before the
  // fork so that the child only makes system calls.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails. _Exit skips exit handlers and the flush of stdio buffers
    // copied from the parent, which would otherwise print twice.
    std::_Exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  // kill() takes 0 as the caller's whole process group and -1 as every process it may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void respond(const std::filesystem::path& device) {
  const int fd = openRaw(device);
  const std::string reply = identifyReply();
  FrameEnds ends;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(0);
    // One read may end no frame or several; each one ended gets its own reply.
    for (int f = ends.completed({buf, static_cast<std::size_t>(n)}); f > 0; --f) {
      writeAll(fd, reply);
    }
  }
}

bool parseDriverOptions(int argc, char** argv, DriverOptions& o, MoreOptions more,
                        std::string_view moreUsage) {
  // A recognised option consumes its value and continues; whatever falls out of the chain, a last
  // word without a value included, reaches the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i + 1 >= argc) {
      // Every option takes a value.
    } else if (a == "--respond") {
      respond(argv[i + 1]);
    } else if (a == "--krvsim") {
      o.krvsim = argv[++i];
      continue;
    } else if (a == "--round-trips") {
      o.roundTrips = std::atoi(argv[++i]);
      continue;
    } else if (a == "--rounds") {
      o.rounds = std::atoi(argv[++i]);
      continue;
    } else if (more && more(a, argv[i + 1])) {
      ++i;
      continue;
    }
    std::fprintf(stderr, "usage: %s [--round-trips N] [--rounds R]%s%.*s [--krvsim PATH]\n",
                 argv[0], moreUsage.empty() ? "" : " ", static_cast<int>(moreUsage.size()),
                 moreUsage.data());
    return false;
  }
  return true;
}

double roundTrip(int fd, std::string_view request, std::size_t replySize) {
  const auto start = std::chrono::steady_clock::now();
  writeAll(fd, request);
  std::size_t got = 0;
  char buf[512];
  while (got < replySize) {
    pollfd p{fd, POLLIN, 0};
    // The 10 s start afresh with each wait, so a reply arriving in pieces may take longer in all.
    if (::poll(&p, 1, 10000) <= 0) throw std::runtime_error("no reply within 10 s");
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("read failed");
    got += static_cast<std::size_t>(n);
  }
  if (got != replySize) throw std::runtime_error("reply of unexpected length");
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank: with 200 values, p = 0.99 gives 197.01 + 0.5, so index 197. `v`
  // must not be empty.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[index];
}

Memory memoryOf(pid_t pid) {
  Memory m;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return m;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    // A line that does not match leaves the field as it was, so -1 stays when the entry is absent.
    std::sscanf(line, "VmRSS: %ld", &m.rssKb);
    std::sscanf(line, "VmHWM: %ld", &m.peakKb);
  }
  std::fclose(f);
  return m;
}

Scratch::Scratch(const std::string& name) {
  std::string pattern = "/tmp/krvsim-" + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot make a scratch folder: " + std::string(std::strerror(errno)));
  }
  root_ = pattern;
}

Scratch::~Scratch() {
  // Children go first, while the pairs they may have open still exist.
  for (const pid_t pid : children_) stop(pid);
  for (const int pid : pairs_) endPortPair(pid);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path Scratch::pairedFolder(const std::string& name) {
  const std::filesystem::path dir = root_ / name;
  std::filesystem::create_directories(dir);
  const PortPairResult pair = createPortPair(dir, false);
  if (!pair.ok) {
    const std::string why = pair.problem ? pair.problem->path : std::string("unknown");
    throw std::runtime_error("no pair in " + dir.string() + " (" + why + ")");
  }
  pairs_.push_back(pair.pid);
  return dir;
}

pid_t Scratch::start(const std::vector<std::string>& args) {
  children_.push_back(spawn(args));
  return children_.back();
}

}  // namespace krv::bench
