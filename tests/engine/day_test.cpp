// A whole business day through the link layer, checked byte for byte
// against hand-written golden files in data/day.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/simulator.h"
#include "fakes.h"
#include "link/trace.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

const fs::path kDayData = fs::path(KRV_TEST_DATA) / "day";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The reverse of test::wire, one reply (or run of DC2 bytes) per line, so that a
// mismatch shows as a readable diff.
std::string escape(std::string_view bytes) {
  std::string out;
  char previous = 0;
  for (const char c : bytes) {
    if ((c == STX || (c == DC2 && previous != DC2)) && !out.empty()) out += '\n';
    out += frameNotation(std::string_view(&c, 1));
    previous = c;
  }
  return out;
}

// The golden replies without their comment lines and line breaks.
std::string expectedPortBytes() {
  std::istringstream lines(readFile(kDayData / "replies.txt"));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') text += line;
  }
  return test::wire(text);
}

class DayTest : public ::testing::Test {
 protected:
  // Start-up as the window does it: start values, then the memory file.
  std::unique_ptr<Simulator> start() {
    auto sim = std::make_unique<Simulator>(journal_, port_, clock_, regional_, store_);
    sim->onError() = [this](const std::string& message) { errors_.push_back(message); };
    sim->resetForStart();
    sim->loadFiscalMemory();
    return sim;
  }

  test::FakeMemoryStore store_;  // kept across a restart, as the file is
  test::FakeJournal journal_;
  test::FakePort port_;
  test::FixedClock clock_;  // 15 March 2024, 14:32:07
  // Separators that differ from the reply patterns', so a reply that used
  // them would show.
  FixedRegionalSettings regional_{Separators{",", "-", "."}};
  std::vector<std::string> errors_;
};

TEST_F(DayTest, WholeDayMatchesGoldenRepliesAndJournal) {
  auto sim = start();
  std::istringstream requests(readFile(kDayData / "requests.txt"));
  for (std::string line; std::getline(requests, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "::debug on") {
      sim->setDebug(true);
    } else if (line == "::debug off") {
      sim->setDebug(false);
    } else if (line == "::restart") {
      sim->saveFiscalMemory();
      sim.reset();
      sim = start();
    } else {
      sim->receive(test::wire(line));
    }
  }

  EXPECT_TRUE(errors_.empty()) << "first error: " << (errors_.empty() ? "" : errors_.front());
  EXPECT_EQ(escape(port_.all()), escape(expectedPortBytes()));
  EXPECT_EQ(journal_.text(), readFile(kDayData / "journal.txt"));
}

}  // namespace
}  // namespace krv
