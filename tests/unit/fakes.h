#pragma once

#include <string>
#include <vector>

#include "journal/clock.h"
#include "journal/regional.h"
#include "journal/sink.h"
#include "link/port.h"

namespace krv::test {

struct FakeJournal : JournalSink {
  void printLine(std::string_view line) override { lines.emplace_back(line); }
  std::string text() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  std::vector<std::string> lines;
};

struct FakePort : Port {
  bool write(std::string_view bytes) override { return writeAfter(0, bytes); }
  bool writeAfter(int delayMs, std::string_view bytes) override {
    writes.emplace_back(bytes);
    delays.push_back(delayMs);
    return accept;
  }
  std::string all() const {
    std::string out;
    for (const auto& w : writes) out += w;
    return out;
  }
  std::vector<std::string> writes;
  std::vector<int> delays;  // each write's hold-back, in milliseconds
  bool accept = true;
};

struct FixedClock : Clock {
  LocalTime now() override { return time; }
  LocalTime time{2024, 3, 15, 14, 32, 7};
};

// Builds a request frame: STX, sequence, payload, ETX, four check characters
// (never verified by the printer, so any will do).
inline std::string frame(std::string_view payload, char seq = '!') {
  std::string f;
  f.push_back('\x02');
  f.push_back(seq);
  f.append(payload);
  f.push_back('\x03');
  f.append("0000");
  return f;
}

}  // namespace krv::test
