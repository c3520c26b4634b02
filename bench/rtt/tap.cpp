// The delay `krvsim tap` adds to a reply: round trips from a host through
// the tap to a printer, against the same printer without the tap, each over
// socat pty pairs. The printer is a krvsim --headless, then the trivial
// responder. A third path puts a plain socat relay where the tap sits: the
// same two pairs and one process more, so what the tap itself adds shows
// apart from what the extra hop costs on a busy machine. The paths are
// driven alternately in rounds, so a busy neighbour hurts all alike.
//
//   tap_bench [--round-trips N] [--rounds R] [--krvsim PATH]
//
// The goal: the tap adds less than 2 ms to a reply, at p50 and at p99,
// over what the relay costs.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/port_pair.h"
#include "support/frames.h"
#include "support/host.h"

namespace {

namespace fs = std::filesystem;
using namespace krv::bench;

// Round trips through one host port, in microseconds.
struct Path {
  Path(const char* name, int fd = -1) : name(name), fd(fd) {}
  const char* name;
  int fd;
  std::vector<double> latencies;
};

void measure(Path& p, std::size_t replySize, int count) {
  for (int i = 0; i < count; ++i)
    p.latencies.push_back(roundTrip(p.fd, kIdentifyRequest, replySize));
}

// A printer reached directly, through a relay, and through a tap.
struct Setup {
  Path direct;
  Path relayed;
  Path tapped;
};

}  // namespace

int main(int argc, char** argv) {
  DriverOptions options{KRV_KRVSIM_PATH, 200, 20};
  if (!parseDriverOptions(argc, argv, options)) return 2;
  const std::string& krvsim = options.krvsim;
  const int roundTrips = options.roundTrips;
  const int rounds = options.rounds;

  int status = 0;
  try {
    Scratch scratch("tap");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::size_t replySize = identifyReply().size();

    // Each printer twice, one behind the other: a direct one and the same
    // kind behind a tap, so neither waits for the other's host.
    const auto printer = [&](const std::string& name, bool responder) {
      const fs::path dir = scratch.pairedFolder(name);
      if (responder) {
        scratch.start({self, "--respond", krv::portPairPaths(dir).printerEnd.string()});
      } else {
        scratch.start({krvsim, "--headless", "--dir", dir.string()});
      }
      return dir;
    };
    // Between a host pair and a printer's pair: the tap, or a plain relay.
    const auto between = [&](const std::string& name, bool responder, bool tap) {
      const fs::path printerDir = printer(name + "-printer", responder);
      const fs::path hostDir = scratch.pairedFolder(name + "-host");
      const std::string hostSide = krv::portPairPaths(hostDir).printerEnd.string();
      const std::string printerSide = krv::portPairPaths(printerDir).hostEnd.string();
      if (tap) {
        scratch.start({krvsim, "tap", "--host-port", hostSide, "--printer-port", printerSide,
                       "--trace", (scratch.root() / (name + ".trace")).string(), "--journal",
                       (scratch.root() / (name + ".journal")).string()});
      } else {
        scratch.start(
            {"/usr/bin/socat", "OPEN:" + hostSide + ",rawer", "OPEN:" + printerSide + ",rawer"});
      }
      return openRaw(krv::portPairPaths(hostDir).hostEnd);
    };

    for (const bool responder : {false, true}) {
      const std::string kind = responder ? "responder" : "krvsim";
      Setup s{Path("direct"), Path("relayed"), Path("tapped")};
      s.direct.fd = openRaw(krv::portPairPaths(printer(kind + "-direct", responder)).hostEnd);
      s.relayed.fd = between(kind + "-relayed", responder, false);
      s.tapped.fd = between(kind + "-tapped", responder, true);
      // Warm-up; the first answers also prove every port is open.
      for (const int fd : {s.direct.fd, s.relayed.fd, s.tapped.fd}) {
        Path warm("warm", fd);
        measure(warm, replySize, 50);
      }

      for (int r = 0; r < rounds; ++r) {
        for (Path* p : {&s.direct, &s.relayed, &s.tapped}) measure(*p, replySize, roundTrips);
      }
      std::printf("printer: %s\n", kind.c_str());
      for (const Path* p : {&s.direct, &s.relayed, &s.tapped}) {
        std::printf("  %-7s %6zu round trips  p50 %7.1f us  p99 %7.1f us\n", p->name,
                    p->latencies.size(), percentile(p->latencies, 0.50),
                    percentile(p->latencies, 0.99));
      }
      const auto added = [](const char* than, const Path& base, const Path& tapped) {
        const double p50 = percentile(tapped.latencies, 0.50) - percentile(base.latencies, 0.50);
        const double p99 = percentile(tapped.latencies, 0.99) - percentile(base.latencies, 0.99);
        std::printf("  added by the tap, than %s: p50 %.1f us, p99 %.1f us (goal < 2000 us)\n",
                    than, p50, p99);
        return p50 < 2000 && p99 < 2000;
      };
      added("direct", s.direct, s.tapped);
      if (!added("relayed", s.relayed, s.tapped)) status = 1;
      for (const int fd : {s.direct.fd, s.relayed.fd, s.tapped.fd}) ::close(fd);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tap_bench: %s\n", e.what());
    status = 1;
  }
  return status;
}
