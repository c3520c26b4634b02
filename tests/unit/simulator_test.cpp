#include "engine/simulator.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace krv {
namespace {

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.onError() = [this](const std::string& m) { errors.push_back(m); };
  }
  test::FakeJournal journal;
  test::FakePort port;
  test::FixedClock clock;
  FixedRegionalSettings regional;
  Simulator sim{journal, port, clock, regional, std::filesystem::temp_directory_path()};
  std::vector<std::string> errors;
};

TEST_F(SimulatorTest, TracesFollowTheDebugSwitch) {
  sim.serRxChar(test::frame("{\x1c"));
  EXPECT_EQ(journal.lines, std::vector<std::string>{"========= APERTURA GAVETA =============="});

  journal.lines.clear();
  sim.setDebug(true);
  sim.serRxChar("\x02#{");  // a frame in two pieces: the buffer shows growing
  sim.serRxChar(
      "\x1c\x03"
      "ABCD");
  EXPECT_EQ(journal.lines,
            (std::vector<std::string>{
                "Debug Com: [ETX]0000[STX][35][123]",
                "Debug Com: [STX][35][123][FS][ETX]ABCD",  // cut at the first arrival
                "REC: [123][FS]",
                "========= APERTURA GAVETA ==============",
                "Debug: Sal: [STX][35][123][FS]0080[FS]0600[ETX]0269",
            }));

  journal.lines.clear();
  sim.setDebug(false);
  sim.serRxChar(test::frame("{\x1c"));
  EXPECT_EQ(journal.lines.size(), 1u);
}

TEST_F(SimulatorTest, CommandErrorsAreReportedAndTheLinkGoesOn) {
  sim.serRxChar(test::frame("I"));  // no document open: refused, not raised
  sim.serRxChar(test::frame("9"));  // reads a field the frame lacks
  EXPECT_EQ(errors, std::vector<std::string>{"List index out of bounds (1)"});
  sim.serRxChar(test::frame("\x80"));
  ASSERT_EQ(port.writes.size(), 3u);  // refusal, ten DC2, identification
  EXPECT_EQ(port.writes[1], std::string(10, '\x12'));
  EXPECT_EQ(port.writes[2].substr(9, 4), "8620");  // left by the refusal
}

TEST_F(SimulatorTest, StartResetsStatusAndBuffer) {
  sim.serRxChar(test::frame("Z"));
  sim.serRxChar("\x02!half");
  sim.resetForStart();
  EXPECT_EQ(sim.state().fiscalStatus, "0600");
  EXPECT_TRUE(sim.link().rxBuffer.empty());
}

}  // namespace
}  // namespace krv
