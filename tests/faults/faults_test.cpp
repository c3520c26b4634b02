/*
 * Checks how fault orders such as "drop:3" are read and what an armed fault then does to the
 * simulator's replies. Parsing is tested on its own; the FaultTest cases arm faults through add(),
 * push framed commands in through send() and look at what reached the fake port, the journal and
 * the memory. Each case starts with a new fixture, so counters, writes and faults do not carry
 * over.
 */
#include "faults/faults.h"

#include <gtest/gtest.h>

#include "simulator_on_fakes.h"

namespace krv {
namespace {

TEST(ParseFaultTest, AcceptsTheDocumentedForms) {
  struct {
    const char* text;
    Fault::Kind kind;
    int remaining;
  } cases[] = {
      {"drop:3", Fault::Kind::drop, 3},
      {"drop:*", Fault::Kind::drop, -1},
      {"drop-every:4", Fault::Kind::dropEvery, -1},
      {"checksum", Fault::Kind::badChecksum, 1},
      {"checksum:2", Fault::Kind::badChecksum, 2},
      {"delay:500", Fault::Kind::delay, 1},
      {"split:200:*", Fault::Kind::split, -1},
      {"error0:B", Fault::Kind::forceError0, -1},
      {"error0:#128:2", Fault::Kind::forceError0, 2},
      {"busy:0800:5", Fault::Kind::busy, 5},
  };
  // A `remaining` of -1 is a fault without a limit: "drop:*" and "error0:B" give -1, while
  // "checksum" and "delay:500", without a count, strike once.
  for (const auto& c : cases) {
    std::string error;
    const auto f = parseFault(c.text, error);
    ASSERT_TRUE(f) << c.text << ": " << error;
    EXPECT_EQ(f->kind, c.kind) << c.text;
    EXPECT_EQ(f->remaining, c.remaining) << c.text;
  }
}

TEST(ParseFaultTest, RejectsWithAReason) {
  for (const char* text :
       {"", "drop", "drop:0", "drop:x", "drop-every:0", "delay", "delay:-5", "split:10:0",
        "error0:", "error0:AB", "error0:#300", "busy:08", "checksum:1:2", "explode:1"}) {
    std::string error;
    EXPECT_FALSE(parseFault(text, error)) << text;
    EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

class FaultTest : public ::testing::Test, protected test::SimulatorOnFakes {
 protected:
  void add(const char* text) {
    std::string error;
    auto f = parseFault(text, error);
    // ASSERT_TRUE leaves only add(), which is enough to keep an empty `f` from being dereferenced
    // below.
    ASSERT_TRUE(f) << error;
    sim.shapedPort().addFault(*f);
  }
  void send(const std::string& payload) { sim.receive(test::frame(payload)); }
};

TEST_F(FaultTest, DroppedReplyStillRunsTheCommand) {
  add("drop:1");
  send("H");
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(sim.memory().counters[CounterSlot::lastNonFiscalNo], 1);
  EXPECT_EQ(journal.lines.front(), "*** FALLA SIMULADA: sin respuesta ***");
  send("J");
  EXPECT_EQ(port.writes.size(), 1u);  // the fault is spent
}

TEST_F(FaultTest, DropEveryNthFrame) {
  add("drop-every:3");
  for (int i = 0; i < 7; ++i) send("\x80");
  EXPECT_EQ(port.writes.size(), 5u);  // frames 3 and 6 unanswered
}

TEST_F(FaultTest, WrongChecksumOnlyInTheChecksum) {
  add("checksum");
  send("{\x1c");
  // The four digits after ETX are the sum of the bytes from STX to ETX in hex: 615 is 0267. The
  // literals are split because a \x escape would swallow the hex digits that follow it.
  const std::string good =
      "\x02!{\x1c"
      "0080\x1c"
      "0600\x03"
      "0267";
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0].substr(0, good.size() - 4), good.substr(0, good.size() - 4));
  EXPECT_NE(port.writes[0], good);
}

TEST_F(FaultTest, DelayAndSplit) {
  add("delay:250");
  add("split:100");
  send("{\x1c");
  ASSERT_EQ(port.writes.size(), 2u);
  EXPECT_EQ(port.writes[0] + port.writes[1],
            "\x02!{\x1c"
            "0080\x1c"
            "0600\x03"
            "0267");
  // One reply meets both faults: 250 ms before the first piece, 100 ms between the pieces.
  EXPECT_EQ(port.delays, (std::vector<int>{250, 100}));
}

TEST_F(FaultTest, ForcedErrorAndBusyDoNotRunTheCommand) {
  add("error0:H:1");
  send("H");
  EXPECT_EQ(port.writes.back(),
            "\x02!H\x03"
            "0080\x1c"
            "8620\x1c"
            "ERROR 0\x03"
            "041B");
  EXPECT_EQ(sim.memory().counters[CounterSlot::docState], 0);

  add("busy:0800:1");
  send("H");
  EXPECT_EQ(port.writes.back(),
            "\x02!H\x03"
            "0080\x1c"
            "0800\x03"
            "021D");
  EXPECT_EQ(sim.memory().counters[CounterSlot::docState], 0);
  // Both faults were given one strike and are used up, so this H runs and docState goes from 0 to
  // 2.
  send("H");
  EXPECT_EQ(sim.memory().counters[CounterSlot::docState], 2);
  EXPECT_EQ(sim.fiscalStatus(), "2600");
}

TEST_F(FaultTest, LatencyHoldsOnlyTheFirstWriteOfAFrame) {
  sim.shapedPort().setLatency(150);
  send("9\x1cX");
  ASSERT_EQ(port.writes.size(), 2u);
  // Command 9 with X writes twice; the second write goes out with no delay, so the frame is held
  // for 150 ms, not 300.
  EXPECT_EQ(port.delays, (std::vector<int>{150, 0}));
  send("{\x1c");
  EXPECT_EQ(port.delays.back(), 150);
}

TEST_F(FaultTest, SpentAndClearedFaultsStrikeNoMore) {
  add("drop:1");
  add("checksum:*");
  EXPECT_EQ(sim.shapedPort().activeFaults(), 2u);
  send("{\x1c");
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(sim.shapedPort().activeFaults(), 1u);  // the drop is spent

  sim.shapedPort().clearFaults();
  EXPECT_EQ(sim.shapedPort().activeFaults(), 0u);
  // Counted before the frame, so that one new line proves no fault line came with the drawer's.
  const std::size_t printed = journal.lines.size();
  send("{\x1c");
  ASSERT_EQ(port.writes.size(), 1u);
  EXPECT_EQ(port.writes[0],
            "\x02!{\x1c"
            "0080\x1c"
            "0600\x03"
            "0267");
  EXPECT_EQ(journal.lines.size(), printed + 1);  // the drawer line, no fault
}

}  // namespace
}  // namespace krv
