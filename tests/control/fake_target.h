/*
 * Plays the printer for the control channel's tests, without a device or a file. Requests arrive
 * as plain calls, which leave their mark in public fields that a test reads afterwards or fills
 * beforehand. status() combines the prepared snapshot with the faults and debug flag kept beside
 * it. The system clock stands still, so clock answers can be compared exactly.
 */
#pragma once

#include <string>
#include <vector>

#include "control/control_target.h"
#include "faults/faults.h"

namespace krv::test {

// The system clock, as a test sets it.
struct SetTimeClock : Clock {
  LocalTime now() override { return time; }
  LocalTime time{2024, 3, 15, 14, 32, 7};
};

// A printer that only remembers what the control channel asked of it.
struct FakeTarget : ControlTarget {
  StatusSnapshot status() override {
    StatusSnapshot s = snapshot;
    s.faults = faults;
    s.debug = debug;
    return s;
  }
  std::string addFault(std::string_view text) override {
    std::string error;
    // A fault that does not parse is returned as an error and not stored.
    if (!parseFault(text, error)) return error;
    faults.emplace_back(text);
    return {};
  }
  void clearFaults() override { faults.clear(); }
  SettableClock& clock() override { return clock_; }
  void setDebug(bool on) override { debug = on; }
  std::string save(std::string& path) override {
    if (!saveError.empty()) return saveError;
    path = "/printer/memoria.pf";
    ++saves;
    return {};
  }
  void reset() override { ++resets; }
  void load(const FiscalMemory& m) override {
    snapshot.memory = m;
    ++loads;
  }
  void quit() override { ++quits; }

  StatusSnapshot snapshot;
  std::vector<std::string> faults;
  bool debug = false;
  std::string saveError;
  int saves = 0;
  int resets = 0;
  int loads = 0;
  int quits = 0;
  SetTimeClock system;

 private:
  // Built from system, so it must be declared after it.
  SettableClock clock_{system};
};

}  // namespace krv::test
