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

#include <sys/socket.h>
#include <sys/un.h>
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
#include "support/frames.h"
#include "support/host.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace krv::bench;

const std::size_t kReplySize = drawerReplySize();

double measure(int fd, int count) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) roundTrip(fd, kDrawerRequest, kReplySize);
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

}  // namespace

int main(int argc, char** argv) {
  DriverOptions options{KRV_KRVSIM_PATH};
  if (!parseDriverOptions(argc, argv, options)) return 2;
  const std::string& krvsim = options.krvsim;
  const int roundTrips = options.roundTrips;
  const int rounds = options.rounds;

  int status = 0;
  try {
    Scratch scratch("control");
    const fs::path watchedDir = scratch.pairedFolder("watched");
    const fs::path plainDir = scratch.pairedFolder("plain");
    const fs::path socketPath = scratch.root() / "control.sock";
    scratch.start(
        {krvsim, "--headless", "--dir", watchedDir.string(), "--control", socketPath.string()});
    scratch.start({krvsim, "--headless", "--dir", plainDir.string()});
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
    std::printf("ratio %.3f (median of %d rounds of %d; goal >= 0.95)\n", percentile(ratios, 0.5),
                rounds, roundTrips);
    ::close(watchedFd);
    ::close(plainFd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "control_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
