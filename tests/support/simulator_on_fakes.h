#pragma once

#include "engine/simulator.h"
#include "fakes.h"

namespace krv::test {

// A simulator on the fakes of every seam.
struct SimulatorOnFakes {
  FakeJournal journal;
  FakePort port;
  FixedClock clock;
  FixedRegionalSettings regional;
  FakeMemoryStore store;
  Simulator sim{journal, port, clock, regional, store};
};

}  // namespace krv::test
