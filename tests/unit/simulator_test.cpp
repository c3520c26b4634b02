/*
 * Feeds raw serial bytes to a simulator built on fakes for the journal, the port and the clock,
 * and checks what comes out. Bytes go in through serRxChar; the results are read from
 * journal.lines, port.writes, errors and the simulator's own state. A test that looks at one step
 * at a time clears the list it reads before the next step.
 */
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
  // Built from the four members above, which must stay declared before it: members are constructed
  // in the order they are declared.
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
  // The first trace still starts with the tail of the earlier frame, ETX and 0000. In the reply,
  // 0269 is the hexadecimal sum of the bytes from STX through ETX: 2+35+123+28+200+28+198+3 = 617.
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

TEST_F(SimulatorTest, EveryWellFormedFrameIsAnswered) {
  // Short frames in every state they reach: each gets exactly one reply.
  const char* payloads[] = {"I", "9", "8", "A", "B", "E", "@", "B",    "A",
                            "C", "E", "E", "H", "I", "J", "@", "\x1c", ""};
  std::size_t replies = 0;
  for (const char* p : payloads) {
    sim.serRxChar(test::frame(p));
    for (const auto& w : port.writes) {
      // A reply is a write that starts with STX; other writes are not counted.
      if (w.front() == '\x02') ++replies;
    }
    port.writes.clear();
    EXPECT_EQ(replies, 1u) << '"' << p << '"';
    replies = 0;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(SimulatorTest, DroppedReplyIsNotTracedAsSent) {
  std::string error;
  sim.line().addFault(*parseFault("drop:1", error));
  sim.setDebug(true);
  sim.serRxChar(test::frame("{\x1c"));
  EXPECT_TRUE(port.writes.empty());
  // The request is still carried out and journaled; the one line absent is the "Debug: Sal:" trace
  // of the reply.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{
                               "Debug Com: [STX][33][123][FS][ETX]0000",
                               "*** FALLA SIMULADA: sin respuesta ***",
                               "REC: [123][FS]",
                               "========= APERTURA GAVETA ==============",
                           }));
}

TEST_F(SimulatorTest, StartResetsStatusAndBuffer) {
  sim.serRxChar(test::frame("Z"));
  // Without an ETX this frame is unfinished, so its bytes are still waiting when the reset comes.
  sim.serRxChar("\x02!half");
  sim.resetForStart();
  EXPECT_EQ(sim.state().fiscalStatus, "0600");
  EXPECT_TRUE(sim.link().rxBuffer.empty());
}

}  // namespace
}  // namespace krv
