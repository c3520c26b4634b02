// What a control client subscribed to every event costs the host: round
// trips per second of krvsim --headless over a socat pty pair while a client
// on its control channel takes every journal, frame, fault and check event,
// as a ratio to a second simulator with no control channel at all. The two
// are driven alternately in rounds, so a busy neighbour hurts both alike.
//
//   control_bench [--round-trips N] [--rounds R] [--krvsim PATH]
//
// Each round trip opens the cash drawer: one request, one reply and one
// journal line, so three events for the subscriber. Goal: a ratio of at
// least 0.95.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

const std::string kRequest(
    "\x02!{\x03"
    "0000",
    8);

std::string withChecksum(std::string body) {
  unsigned sum = 0;
  for (const unsigned char c : body) sum += c;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", sum);
  return body + hex;
}

const std::size_t kReplySize = withChecksum(std::string("\x02!{\x03"
                                                        "0080\x1c"
                                                        "0600\x03",
                                                        14))
                                   .size();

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

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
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

void roundTrip(int fd) {
  writeAll(fd, kRequest);
  std::size_t got = 0;
  char buf[512];
  while (got < kReplySize) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) throw std::runtime_error("no reply within 10 s");
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("read failed");
    got += static_cast<std::size_t>(n);
  }
  if (got != kReplySize) throw std::runtime_error("reply of unexpected length");
}

double measure(int fd, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) roundTrip(fd);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The subscriber: connects (retrying while the simulator starts), asks for
// every event and reads all it is sent until the socket closes.
class Subscriber {
 public:
  explicit Subscriber(const fs::path& socketPath) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      if (Clock::now() > deadline) throw std::runtime_error("no control channel");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writeAll(fd_, "{\"request\":\"subscribe\"}\n");
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) lines_ += buf[i] == '\n' ? 1 : 0;
      }
    });
  }
  ~Subscriber() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
  std::uint64_t lines() const { return lines_; }

 private:
  int fd_ = -1;
  std::thread reader_;
  std::atomic<std::uint64_t> lines_{0};
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string krvsim = KRV_KRVSIM_PATH;
  int roundTrips = 200;
  int rounds = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--krvsim" && i + 1 < argc) {
      krvsim = argv[++i];
    } else if (a == "--round-trips" && i + 1 < argc) {
      roundTrips = std::atoi(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--round-trips N] [--rounds R] [--krvsim PATH]\n", argv[0]);
      return 2;
    }
  }

  char pattern[] = "/tmp/krvsim-control-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const fs::path watchedDir = root / "watched", plainDir = root / "plain";
  fs::create_directories(watchedDir);
  fs::create_directories(plainDir);
  const fs::path socketPath = root / "control.sock";

  pid_t watchedPid = -1, plainPid = -1;
  krv::PortPairResult watchedPair, plainPair;
  int status = 0;
  try {
    watchedPair = krv::createPortPair(watchedDir, false);
    plainPair = krv::createPortPair(plainDir, false);
    if (!watchedPair.ok || !plainPair.ok) {
      throw std::runtime_error("pair: " + watchedPair.message + plainPair.message);
    }
    watchedPid = spawn(
        {krvsim, "--headless", "--dir", watchedDir.string(), "--control", socketPath.string()});
    plainPid = spawn({krvsim, "--headless", "--dir", plainDir.string()});
    Subscriber subscriber(socketPath);

    const int watchedFd = openRaw(krv::portPairPaths(watchedDir).hostEnd);
    const int plainFd = openRaw(krv::portPairPaths(plainDir).hostEnd);
    measure(watchedFd, 50);  // warm-up; the first answers prove the ports open
    measure(plainFd, 50);

    double watchedSeconds = 0, plainSeconds = 0;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
      // Each goes first in every other round: whichever runs second finds
      // the machine as the first left it.
      double w = 0, p = 0;
      if (r % 2 == 0) {
        w = measure(watchedFd, roundTrips);
        p = measure(plainFd, roundTrips);
      } else {
        p = measure(plainFd, roundTrips);
        w = measure(watchedFd, roundTrips);
      }
      watchedSeconds += w;
      plainSeconds += p;
      ratios.push_back(p / w);
    }
    const double total = static_cast<double>(rounds) * roundTrips;
    std::printf("subscribed %8.0f round trips/s  (%llu event lines taken)\n",
                total / watchedSeconds, static_cast<unsigned long long>(subscriber.lines()));
    std::printf("plain      %8.0f round trips/s\n", total / plainSeconds);
    std::printf("ratio %.3f (median of %d rounds of %d; goal >= 0.95)\n", median(ratios), rounds,
                roundTrips);
    ::close(watchedFd);
    ::close(plainFd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "control_bench: %s\n", e.what());
    status = 1;
  }
  stop(watchedPid);
  stop(plainPid);
  krv::endPortPair(watchedPair.pid);
  krv::endPortPair(plainPair.pid);
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
