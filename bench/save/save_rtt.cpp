// What writing the fiscal memory through costs the host: round trips per
// second of a day's frames over TCP (--listen) with the memory written
// through (the default, --save document) as a ratio to a second simulator
// that saves only when asked (--save manual). Both keep their folders in a
// scratch folder under /tmp, on whatever disk that is, and are driven
// alternately in rounds, so a busy neighbour hurts both alike.
//
//   save_bench [--round-trips N] [--rounds R] [--krvsim PATH]
//
// The day: invoices (open, three items, pay and close), a non-fiscal
// document, status queries and an X report now and then, so a save is due
// at about one frame in three. Goal: a ratio of at least 0.9.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/frames.h"
#include "support/host.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace krv::bench;

constexpr char STX = '\x02', ETX = '\x03', FS = '\x1c';

std::string request(char seq, std::string payload) {
  return withChecksum(std::string(1, STX) + seq + payload + ETX);
}

// One printer's day, repeated: what a shop's host sends, each frame
// answered before the next.
std::vector<std::string> dayOfFrames() {
  const std::string fs(1, FS);
  std::vector<std::string> payloads;
  for (int invoice = 0; invoice < 6; ++invoice) {
    payloads.push_back("@" + fs + "Cliente" + fs + "V-12345678" + fs + fs + fs + fs + fs);
    payloads.push_back("B" + fs + "Cafe" + fs + "1000" + fs + "250" + fs + "1600" + fs);
    payloads.push_back("B" + fs + "Pan" + fs + "1500" + fs + "334" + fs + "0800" + fs);
    payloads.push_back("B" + fs + "Agua" + fs + "2000" + fs + "100" + fs + "0" + fs);
    payloads.push_back("E" + fs + "T" + fs + "2000");
    payloads.push_back("8" + fs + "N");
  }
  payloads.push_back("H");
  payloads.push_back("I" + fs + "Linea libre");
  payloads.push_back("J");
  payloads.push_back("9" + fs + "X");
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    frames.push_back(request(static_cast<char>(0x20 + i % 0x5E), payloads[i]));
  }
  return frames;
}

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The host's end: connects (retrying while the simulator starts).
int connectTo(int port) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    ::close(fd);
    if (Clock::now() > deadline)
      throw std::runtime_error("no printer on port " + std::to_string(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Writes one request and reads its reply: DC2 bytes, then the frame up to
// its ETX and the four check characters.
void roundTripTcp(int fd, const std::string& frame, std::string& buffer) {
  writeAll(fd, frame);
  FrameEnds ends;
  char chunk[4096];
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("the printer closed the line");
    buffer.assign(chunk, static_cast<std::size_t>(n));
    if (ends.completed(buffer) > 0) return;
    if (Clock::now() > deadline) throw std::runtime_error("no reply within 10 s");
  }
}

double measure(int fd, const std::vector<std::string>& day, int count, std::size_t& next) {
  std::string buffer;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    roundTripTcp(fd, day[next], buffer);
    next = (next + 1) % day.size();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  DriverOptions options{KRV_KRVSIM_PATH};
  options.roundTrips = 400;
  options.rounds = 20;
  if (!parseDriverOptions(argc, argv, options)) return 2;

  int status = 0;
  try {
    Scratch scratch("save");
    const fs::path throughDir = scratch.root() / "through";
    const fs::path manualDir = scratch.root() / "manual";
    fs::create_directories(throughDir);
    fs::create_directories(manualDir);
    const int throughPort = freePort();
    const int manualPort = freePort();
    scratch.start({options.krvsim, "--headless", "--dir", throughDir.string(), "--listen",
                   std::to_string(throughPort)});
    scratch.start({options.krvsim, "--headless", "--dir", manualDir.string(), "--listen",
                   std::to_string(manualPort), "--save", "manual"});
    const int through = connectTo(throughPort);
    const int manual = connectTo(manualPort);
    const std::vector<std::string> day = dayOfFrames();
    std::size_t throughNext = 0, manualNext = 0;
    measure(through, day, 2 * static_cast<int>(day.size()), throughNext);  // warm-up
    measure(manual, day, 2 * static_cast<int>(day.size()), manualNext);

    double throughSeconds = 0, manualSeconds = 0;
    std::vector<double> ratios;
    for (int r = 0; r < options.rounds; ++r) {
      // Each goes first in every other round: whichever runs second finds
      // the machine as the first left it.
      double t = 0, m = 0;
      if (r % 2 == 0) {
        t = measure(through, day, options.roundTrips, throughNext);
        m = measure(manual, day, options.roundTrips, manualNext);
      } else {
        m = measure(manual, day, options.roundTrips, manualNext);
        t = measure(through, day, options.roundTrips, throughNext);
      }
      throughSeconds += t;
      manualSeconds += m;
      ratios.push_back(m / t);
    }
    const double total = static_cast<double>(options.rounds) * options.roundTrips;
    std::printf("written through %8.0f round trips/s\n", total / throughSeconds);
    std::printf("saved by hand   %8.0f round trips/s\n", total / manualSeconds);
    std::printf("ratio %.3f (median of %d rounds of %d; goal >= 0.9)\n", percentile(ratios, 0.5),
                options.rounds, options.roundTrips);
    ::close(through);
    ::close(manual);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "save_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
