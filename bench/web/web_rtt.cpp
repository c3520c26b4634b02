// What pages following the roll cost the host: round trips per second of
// krvsim --headless over socat pty pairs with one page, and with twenty,
// each reading its page's event stream as a browser does, side by side
// with a simulator that serves no page, driven alternately in rounds so a
// busy neighbour hurts all alike. Then how long a first page load takes on
// loopback: the page's files, its words, the window's state and a screen
// of rows, fetched one after another as the browser asks for them.
//
//   web_bench [--round-trips N] [--rounds R] [--krvsim PATH] [--pages N]
//
// Each round trip opens the cash drawer: one request, one reply and one
// journal line, which every page is sent. Goals: one page costs at most 5 %
// of the round-trip rate, twenty at most 10 % with a p99 at most 1.1 times
// the plain one's; a first load under 100 ms.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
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

// A loopback port free now, for --web to take.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// A connection to the page's server, retried while the simulator starts.
int connectTo(int port) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return s;
    }
    ::close(s);
    if (Clock::now() > deadline) throw std::runtime_error("no web server");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// One page following the roll: its event stream, read whole as it comes.
class Page {
 public:
  explicit Page(int port) : fd_(connectTo(port)) {
    writeAll(fd_,
             "GET /view/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes_ += static_cast<std::uint64_t>(n);
      }
    });
  }
  ~Page() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  int fd_;
  std::thread reader_;
  std::atomic<std::uint64_t> bytes_{0};
};

// GET `path` on a kept connection; the body's size.
std::size_t get(int fd, int port, const std::string& path) {
  writeAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  std::string got;
  char buf[65536];
  std::size_t headEnd = std::string::npos, length = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("the server closed during " + path);
    got.append(buf, static_cast<std::size_t>(n));
    if (headEnd == std::string::npos && (headEnd = got.find("\r\n\r\n")) != std::string::npos) {
      const std::size_t at = got.find("Content-Length: ");
      if (at == std::string::npos || at > headEnd) throw std::runtime_error("no length: " + path);
      length = std::stoul(got.substr(at + 16));
      headEnd += 4;
    }
    if (headEnd != std::string::npos && got.size() >= headEnd + length) return length;
  }
}

struct Run {
  double seconds = 0;
  std::vector<double> micros;
};

void measure(int fd, int count, Run& run) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) run.micros.push_back(roundTrip(fd, kDrawerRequest, kReplySize));
  run.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  DriverOptions options{KRV_KRVSIM_PATH};
  int pageCount = 20;
  const bool understood = parseDriverOptions(
      argc, argv, options,
      [&](std::string_view name, const char* value) {
        if (name != "--pages" || !value) return false;
        pageCount = std::max(1, std::atoi(value));
        return true;
      },
      "[--pages N]");
  if (!understood) return 2;

  int status = 0;
  try {
    Scratch scratch("web");
    const fs::path plainDir = scratch.pairedFolder("plain");
    const fs::path oneDir = scratch.pairedFolder("one");
    const fs::path manyDir = scratch.pairedFolder("many");
    const int onePort = freePort();
    const int manyPort = freePort();
    scratch.start({options.krvsim, "--headless", "--dir", plainDir.string()});
    scratch.start({options.krvsim, "--headless", "--dir", oneDir.string(), "--web",
                   "127.0.0.1:" + std::to_string(onePort)});
    scratch.start({options.krvsim, "--headless", "--dir", manyDir.string(), "--web",
                   "127.0.0.1:" + std::to_string(manyPort)});
    auto one = std::make_unique<Page>(onePort);
    std::vector<std::unique_ptr<Page>> many;
    for (int i = 0; i < pageCount; ++i) many.push_back(std::make_unique<Page>(manyPort));

    const int fds[3] = {openRaw(krv::portPairPaths(plainDir).hostEnd),
                        openRaw(krv::portPairPaths(oneDir).hostEnd),
                        openRaw(krv::portPairPaths(manyDir).hostEnd)};
    Run warm;
    for (const int fd : fds) measure(fd, 50, warm);  // the first answers prove the ports open

    Run runs[3];
    std::vector<double> oneRatios, manyRatios;
    for (int r = 0; r < options.rounds; ++r) {
      // Each goes first in turn: whichever runs later finds the machine as
      // the one before left it.
      double took[3] = {};
      for (int k = 0; k < 3; ++k) {
        const int which = (r + k) % 3;
        const double before = runs[which].seconds;
        measure(fds[which], options.roundTrips, runs[which]);
        took[which] = runs[which].seconds - before;
      }
      oneRatios.push_back(took[0] / took[1]);
      manyRatios.push_back(took[0] / took[2]);
    }
    const double total = static_cast<double>(options.rounds) * options.roundTrips;
    const char* names[3] = {"no page", "1 page", "pages"};
    for (int k = 0; k < 3; ++k) {
      std::printf("%-8s %8.0f round trips/s  p50 %6.0f us  p99 %6.0f us\n",
                  k == 2 ? (std::to_string(pageCount) + " pages").c_str() : names[k],
                  total / runs[k].seconds, percentile(runs[k].micros, 0.5),
                  percentile(runs[k].micros, 0.99));
    }
    const double p99 = percentile(runs[0].micros, 0.99);
    std::printf("1 page:   rate ratio %.3f (median of %d rounds of %d; goal >= 0.95)\n",
                percentile(oneRatios, 0.5), options.rounds, options.roundTrips);
    std::printf("%d pages: rate ratio %.3f (goal >= 0.90), p99 %.2f x (goal <= 1.1)\n", pageCount,
                percentile(manyRatios, 0.5), percentile(runs[2].micros, 0.99) / p99);
    std::printf("events read: 1 page %llu bytes, %d pages %llu bytes in all\n",
                static_cast<unsigned long long>(one->bytes()), pageCount,
                static_cast<unsigned long long>([&] {
                  std::uint64_t sum = 0;
                  for (const auto& p : many) sum += p->bytes();
                  return sum;
                }()));

    // A first load, as the browser asks: the page, its style and modules,
    // the words, the state, a screen of rows; each time on a new connection.
    std::vector<double> loads;
    std::size_t loaded = 0;
    for (int i = 0; i < 30; ++i) {
      const auto start = Clock::now();
      const int fd = connectTo(onePort);
      loaded = 0;
      for (const char* path : {"/", "/style.css", "/app.js", "/api.js", "/paper.js", "/view/texts",
                               "/view/state", "/view/rows?from=0&count=100"}) {
        loaded += get(fd, onePort, path);
      }
      ::close(fd);
      loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("first load: %zu bytes in 8 requests, p50 %.1f ms, max %.1f ms (goal < 100 ms)\n",
                loaded, percentile(loads, 0.5), percentile(loads, 1.0));
    for (const int fd : fds) ::close(fd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
