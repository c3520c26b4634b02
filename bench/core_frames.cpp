// Frames through link, interpreter and formatting into a null journal.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/simulator.h"

namespace {

struct NullSink : krv::JournalSink {
  // DoNotOptimize makes the line's address an observable result, so the compiler cannot discard it
  // as unused.
  void printLine(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
};
struct NullPort : krv::Port {
  bool write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};
// A fixed time gives each iteration the same date and time to work with.
struct StillClock : krv::Clock {
  krv::LocalTime now() override { return {2024, 3, 15, 14, 32, 7}; }
};

// Turns '|' into the separator 0x1c, so "9|X" becomes STX ! 9 FS X ETX 0000; the four digits are
// constant, not a computed sum.
std::string frame(std::string payload) {
  for (char& c : payload) {
    if (c == '|') c = '\x1c';
  }
  return "\x02!" + payload + "\x03" + "0000";
}

struct Rig {
  NullSink sink;
  NullPort port;
  StillClock clock;
  krv::FixedRegionalSettings regional;
  krv::TransientMemoryStore store;
  // Declared last because it is built from the members above, which must exist before it and
  // outlive it.
  krv::Simulator sim{sink, port, clock, regional, store};
};

void runFrames(benchmark::State& state, const std::string& setup, const std::string& request) {
  Rig rig;
  // Sent once, outside the timed loop; one simulator then takes every iteration, so state left by
  // earlier requests carries over.
  if (!setup.empty()) rig.sim.receive(frame(setup));
  const std::string bytes = frame(request);
  for (auto _ : state) rig.sim.receive(bytes);
  state.SetItemsProcessed(state.iterations());
}

void BM_Identification(benchmark::State& s) {
  runFrames(s, "", "\x80");
}
void BM_RefusedCommand(benchmark::State& s) {
  runFrames(s, "", "Z|1");
}
void BM_ItemOneUnit(benchmark::State& s) {
  runFrames(s, "@|Cliente|J-12345678|||||", "B|Harina PAN|1000|4550|1600|0");
}
void BM_ItemWithQuantity(benchmark::State& s) {
  runFrames(s, "@|Cliente|J-12345678|||||", "B|Queso blanco|1500|33400|800|0");
}
void BM_XReport(benchmark::State& s) {
  runFrames(s, "", "9|X");
}

BENCHMARK(BM_Identification);
BENCHMARK(BM_RefusedCommand);
BENCHMARK(BM_ItemOneUnit);
BENCHMARK(BM_ItemWithQuantity);
BENCHMARK(BM_XReport);

}  // namespace
