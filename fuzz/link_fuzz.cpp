// Arbitrary byte streams, cut into arbitrary arrivals, through the link
// layer and every command of the simulator. The stream is taken from the
// front of the input and everything else (arrival sizes, start state,
// regional settings, a refusing port) from its back, so a seed made of real
// frames stays readable and still drives the whole engine.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "engine/simulator.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "link_fuzz: %s (%zu bytes)\n", what, bytes.size());
  std::abort();
}

struct CountingSink : krv::JournalSink {
  void printLine(std::string_view /*line*/) override { ++lines; }
  std::size_t lines = 0;
};

bool isUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Checks every write on its own terms: DC2 bytes, or a reply frame whose
// checksum adds up and whose status word obeys the "ERROR" rule.
struct CheckingPort : krv::Port {
  bool write(std::string_view bytes) override {
    ++writes;
    if (bytes.empty()) fail("empty write", bytes);
    if (bytes.find_first_not_of(krv::DC2) == std::string_view::npos) return true;
    ++replies;
    checkReply(bytes);
    return refuseEvery == 0 || replies % refuseEvery != 0;
  }

  static void checkReply(std::string_view r) {
    if (r.front() != krv::STX) fail("reply without STX", r);
    const std::size_t etx = r.rfind(krv::ETX);
    if (etx == std::string_view::npos) fail("reply without ETX", r);
    const std::string_view sum = r.substr(etx + 1);
    if (sum.size() < 4) fail("checksum shorter than four digits", r);
    std::uint64_t claimed = 0;
    for (const char c : sum) {
      if (!isUpperHex(c)) fail("checksum not upper-case hex", r);
      claimed = claimed * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    if (sum.size() > 4 && sum.front() == '0') fail("checksum has extra leading zeros", r);
    std::uint32_t actual = 0;
    for (const char c : r.substr(0, etx + 1)) actual += static_cast<unsigned char>(c);
    if (claimed != actual) fail("checksum does not add up", r);

    // The head is at most four bytes, so the printer word starts by index 4.
    const std::size_t word = r.find("0080\x1c");
    if (word == std::string_view::npos || word > 4) fail("no printer status word", r);
    const std::string_view status = r.substr(word + 5, 4);
    if (status != "0600" && status != "3600" && status != "2600" && status != "8620") {
      fail("unknown fiscal status word", r);
    }
    const std::string_view rest = r.substr(word + 9, etx - (word + 9));
    if (!rest.empty() && rest.front() != krv::FS) fail("answer not after FS", r);
    if (rest.find("ERROR") != std::string_view::npos && status != "8620") {
      fail("error answer without status 8620", r);
    }
  }

  std::size_t writes = 0;
  std::size_t replies = 0;
  std::size_t refuseEvery = 0;
};

struct FuzzClock : krv::Clock {
  krv::LocalTime now() override { return time; }
  krv::LocalTime time{2024, 3, 15, 14, 32, 7};
};

// Values a memory file can hand the engine, the awkward ones included.
constexpr std::array<std::int64_t, 9> kStates = {0,
                                                 1,
                                                 2,
                                                 3,
                                                 4,
                                                 5,
                                                 -1,
                                                 std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::max()};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto flags = in.ConsumeIntegral<std::uint8_t>();

  CountingSink sink;
  CheckingPort port;
  FuzzClock clock;
  krv::Separators seps;
  switch (flags & 3) {
    case 1:
      seps = {",", "-", "."};
      break;
    case 2:
      seps = {"", "", ""};
      break;
    case 3:
      seps = {"<dec>", "//", "::"};
      break;
    default:
      break;
  }
  const krv::FixedRegionalSettings regional(seps);
  krv::TransientMemoryStore store;
  krv::Simulator sim(sink, port, clock, regional, store);
  sim.resetForStart();
  sim.setDebug((flags & 4) != 0);
  std::size_t errors = 0;
  sim.onError() = [&errors](const std::string& message) {
    ++errors;
    if (message.empty()) fail("empty error message", message);
    // Every complete frame is answered; only a refusing port may fail one.
    if (message != krv::Simulator::kOutputFull)
      fail("a frame raised instead of answering", message);
  };

  if ((flags & 8) != 0) {
    // A memory file with any values at all: totals near the 64-bit ends,
    // counters about to wrap, a document state no command sets.
    krv::FiscalMemory& s = sim.memory();
    for (krv::Table* t :
         std::array<krv::Table*, 4>{&s.docTotals, &s.invoiceTotals, &s.counters, &s.creditTotals}) {
      for (auto& v : *t) v = in.ConsumeIntegral<std::int64_t>();
    }
    s.counters[krv::CounterSlot::docState] = in.PickValueInArray(kStates);
  }
  if ((flags & 16) != 0) port.refuseEvery = in.ConsumeIntegralInRange<std::size_t>(1, 4);
  if ((flags & 32) != 0) {
    clock.time = {in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                  in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()};
  }

  std::size_t etxs = 0;
  while (in.remaining_bytes() > 0) {
    const auto piece = in.ConsumeIntegralInRange<std::size_t>(1, 512);
    const std::string bytes = in.ConsumeBytesAsString(piece);
    sim.receive(bytes);
    etxs += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), krv::ETX));
    if (sim.framer().rxBuffer().size() > krv::Framer::kMaxPending) {
      fail("receive buffer beyond its bound", sim.framer().rxBuffer());
    }
  }
  // Each reply answers one complete frame, and each frame ends at an ETX.
  if (port.replies > etxs) fail("more replies than frames", {});
  return 0;
}
