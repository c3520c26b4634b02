#include "engine/simulator.h"

#include <gtest/gtest.h>

#include "simulator_on_fakes.h"
#include "text/memory_words.h"

namespace krv {
namespace {

using test::SimulatorOnFakes;

class SimulatorTest : public ::testing::Test, protected SimulatorOnFakes {
 protected:
  void SetUp() override {
    sim.onError() = [this](const std::string& m) { errors.push_back(m); };
  }
  std::vector<std::string> errors;
};

TEST_F(SimulatorTest, TracesFollowTheDebugSwitch) {
  sim.receive(test::frame("{\x1c"));
  EXPECT_EQ(journal.lines, std::vector<std::string>{"========= APERTURA GAVETA =============="});

  journal.lines.clear();
  sim.setDebug(true);
  sim.receive("\x02#{");  // a frame in two pieces: the buffer shows growing
  sim.receive(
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
  sim.receive(test::frame("{\x1c"));
  EXPECT_EQ(journal.lines.size(), 1u);
}

TEST_F(SimulatorTest, EveryWellFormedFrameIsAnswered) {
  // Short frames in every state they reach: each gets exactly one reply.
  const char* payloads[] = {"I", "9", "8", "A", "B", "E", "@", "B",    "A",
                            "C", "E", "E", "H", "I", "J", "@", "\x1c", ""};
  std::size_t replies = 0;
  for (const char* p : payloads) {
    sim.receive(test::frame(p));
    for (const auto& w : port.writes) {
      if (w.front() == '\x02') ++replies;
    }
    port.writes.clear();
    EXPECT_EQ(replies, 1u) << '"' << p << '"';
    replies = 0;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(SimulatorTest, FramesThatArriveTogetherAreEachAnsweredInOrder) {
  // Two frames and the start of a third in one read: both complete frames
  // are answered at once, the third when its ETX comes.
  sim.receive(test::frame("{\x1c", '#') + test::frame("{\x1c", '$') + "\x02%{");
  sim.receive(
      "\x1c\x03"
      "0000");
  std::vector<std::string> heads;
  for (const auto& w : port.writes) heads.push_back(w.substr(0, 2));
  EXPECT_EQ(heads, (std::vector<std::string>{"\x02#", "\x02$", "\x02%"}));
  EXPECT_EQ(journal.lines.size(), 3u);  // the drawer, three times
}

// Some hosts end every frame with an FS. A command sent so must do exactly
// what it does without: the same reply after the echoed head (which holds
// the FS or the ETX), the same DC2 bytes, journal and memory.
struct TrailingFsCase {
  const char* name;
  std::vector<const char*> before;  // payloads that set the state up, '|' for FS
  const char* payload;
};

class TrailingFsTest : public ::testing::TestWithParam<TrailingFsCase> {};

struct Printer : SimulatorOnFakes {
  explicit Printer(const TrailingFsCase& c, bool trailingFs) {
    for (const char* p : c.before) run(p);
    journal.lines.clear();
    port.writes.clear();
    run(std::string(c.payload) + (trailingFs ? "|" : ""));
  }
  void run(std::string payload) {
    for (char& ch : payload) ch = ch == '|' ? '\x1c' : ch;
    sim.receive(test::frame(payload));
  }
  // Everything the host reads but the four bytes its frame echoes.
  std::string heard() const {
    std::string out = port.all();
    const std::size_t stx = out.find('\x02');
    return stx == std::string::npos ? out : out.erase(stx, 4);
  }
};

TEST_P(TrailingFsTest, ChangesNothing) {
  Printer plain(GetParam(), false);
  Printer trailing(GetParam(), true);
  const std::string reply = plain.heard();
  // Status word and answer, without the check characters (they sum the head).
  EXPECT_EQ(trailing.heard().substr(0, reply.rfind('\x03')), reply.substr(0, reply.rfind('\x03')));
  EXPECT_EQ(trailing.journal.lines, plain.journal.lines);
  EXPECT_TRUE(trailing.sim.memory() == plain.sim.memory());
}

const std::vector<const char*> kInvoice = {"@|Cliente|V-1", "B|Pan|1000|10000|1600"};
const std::vector<const char*> kNonFiscal = {"H"};

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, TrailingFsTest,
    ::testing::Values(
        TrailingFsCase{"StatusAlone", {}, "8"}, TrailingFsCase{"StatusN", kInvoice, "8|N"},
        TrailingFsCase{"StatusA", {}, "8|A"}, TrailingFsCase{"XReport", kInvoice, "9|X"},
        TrailingFsCase{"ReportAlone", {}, "9"}, TrailingFsCase{"ZReport", {}, "9|Z"},
        TrailingFsCase{"OpenNameAndRif", {}, "@|Cliente|V-1"},
        TrailingFsCase{"OpenCreditNote", {}, "@|Cliente|V-12345678|F1|S1|250131|1000|D"},
        TrailingFsCase{"OpenWhileOpen", kInvoice, "@|Cliente|V-1"},
        TrailingFsCase{"Text", kInvoice, "A|Gracias"}, TrailingFsCase{"TextAlone", kInvoice, "A"},
        TrailingFsCase{"Item", {"@|Cliente|V-1"}, "B|Pan|1000|250|1600"},
        TrailingFsCase{"ItemCorrection", kInvoice, "B|Pan|1000|250|1600|m"},
        TrailingFsCase{"ItemWithoutTaxCode", kInvoice, "B|Pan|1000|250"},
        TrailingFsCase{"Subtotal", kInvoice, "C"},
        TrailingFsCase{"PaymentOtherType", kInvoice, "E|T"},
        TrailingFsCase{"PaymentOtherTypeWithAmount", kInvoice, "E|T|5000"},
        TrailingFsCase{"PaymentBegun", kInvoice, "E|A"},
        TrailingFsCase{"PaymentClosing", {"@|Cliente|V-1", "B|Pan|1000|100|1600", "E|A"}, "E"},
        TrailingFsCase{"PaymentSmallLetter", kInvoice, "E|u"},
        TrailingFsCase{"PaymentForeignWithAmount", kInvoice, "E|U|20000"},
        TrailingFsCase{"PaymentForeignBegunWithAmount", kInvoice, "E|B|5000"},
        TrailingFsCase{"PaymentForeignWithoutAmount", kInvoice, "E|U"},
        TrailingFsCase{"PaymentForeignBegunWithoutAmount", kInvoice, "E|B"},
        TrailingFsCase{"PaymentWithoutType", kInvoice, "E"},
        TrailingFsCase{"PaymentIdle", {}, "E|T"}, TrailingFsCase{"OpenNonFiscal", {}, "H"},
        TrailingFsCase{"NonFiscalText", kNonFiscal, "I|Hola"},
        TrailingFsCase{"CloseNonFiscal", kNonFiscal, "J"}, TrailingFsCase{"Drawer", {}, "{"},
        TrailingFsCase{"Identification", {}, "\x80"}, TrailingFsCase{"NoSuchCommand", {}, "Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, DroppedReplyIsNotTracedAsSent) {
  std::string error;
  sim.shapedPort().addFault(*parseFault("drop:1", error));
  sim.setDebug(true);
  sim.receive(test::frame("{\x1c"));
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(journal.lines, (std::vector<std::string>{
                               "Debug Com: [STX][33][123][FS][ETX]0000",
                               "*** FALLA SIMULADA: sin respuesta ***",
                               "REC: [123][FS]",
                               "========= APERTURA GAVETA ==============",
                           }));
}

TEST_F(SimulatorTest, PayloadTraceShowsTheIdentificationByteAsItsCode) {
  sim.setDebug(true);
  sim.receive(
      test::frame("\x80"
                  "a"));
  ASSERT_EQ(journal.lines.size(), 3u);
  EXPECT_EQ(journal.lines[1], "REC: [128]a");
}

TEST_F(SimulatorTest, UnqueueableReplyIsReportedAndNotTraced) {
  sim.setDebug(true);
  port.accept = false;
  sim.receive(test::frame("{\x1c"));
  EXPECT_EQ(errors, std::vector<std::string>{"Output buffer is full. Please check comm status."});
  EXPECT_EQ(journal.lines.back(), "========= APERTURA GAVETA ==============");
  port.accept = true;
  sim.receive(test::frame("{\x1c"));
  EXPECT_EQ(journal.lines.back(), "Debug: Sal: [STX][33][123][FS]0080[FS]0600[ETX]0267");
  EXPECT_EQ(errors.size(), 1u);  // the first frame was consumed, not repeated
}

TEST_F(SimulatorTest, RefusalSetsAndKeeps8620UntilACommandSetsItsOwn) {
  sim.receive(
      test::frame("Z\x1c"
                  "1"));
  sim.receive(test::frame("{\x1c"));
  sim.receive(test::frame("H"));
  ASSERT_EQ(port.writes.size(), 3u);
  EXPECT_EQ(port.writes[0],
            "\x02!Z\x1c"
            "0080\x1c"
            "8620\x1c"
            "ERROR 0\x03"
            "0446");
  EXPECT_EQ(port.writes[1].substr(9, 4), "8620");
  EXPECT_EQ(port.writes[2].substr(9, 4), "2600");
}

TEST_F(SimulatorTest, StartResetsStatusAndBuffer) {
  sim.receive(test::frame("Z"));
  sim.receive("\x02!half");
  sim.resetForStart();
  EXPECT_EQ(sim.fiscalStatus(), "0600");
  EXPECT_TRUE(sim.framer().rxBuffer().empty());
}

// ---- The fiscal memory through its store ---------------------------------

TEST_F(SimulatorTest, NothingStoredIsAFreshPrinterAndNotDamage) {
  sim.loadFiscalMemory();
  EXPECT_TRUE(sim.memoryWhole());
  EXPECT_EQ(saveNoteText(Language::english, sim.saveFiscalMemory()), "");
  EXPECT_TRUE(store.kept.empty());
  EXPECT_EQ(store.text->substr(0, 9), "0\r\n0\r\n0\r\n");
}

TEST_F(SimulatorTest, WholeLoadIsSavedOverWithoutKeepingACopy) {
  std::string text;
  for (int line = 1; line <= 68; ++line) text += line == 3 ? "41\r\n" : "0\r\n";
  store.text = text;
  sim.loadFiscalMemory();
  sim.receive(test::frame("@"));
  EXPECT_EQ(saveNoteText(Language::english, sim.saveFiscalMemory()), "");
  EXPECT_TRUE(store.kept.empty());
  EXPECT_EQ(store.text->substr(0, 10), "0\r\n0\r\n42\r\n");
}

// A file saved before counters slot 8 marked the Z report (0 there, as
// every such file holds) loads as it did and is saved back unchanged; the
// first Z report is what writes the mark.
TEST_F(SimulatorTest, AFileFromBeforeTheZReportMarkLoadsAsItDid) {
  // 68 lines, "0" but for the last invoice (line 3), the last non-fiscal
  // document (line 11), the Z reports (line 23) and line 35, the mark.
  const auto file = [](const char* zReports, const char* mark) {
    std::string text;
    for (int line = 1; line <= 68; ++line) {
      text += line == 3 ? "12" : line == 11 ? "9" : line == 23 ? zReports : line == 35 ? mark : "0";
      text += "\r\n";
    }
    return text;
  };
  store.text = file("2", "0");
  sim.loadFiscalMemory();
  ASSERT_TRUE(sim.memoryWhole());
  const auto nonFiscalSinceZ = [this] {
    port.writes.clear();
    sim.receive(test::frame("8\x1cN"));
    const std::string reply = port.all();
    // The record's field 7, after the echo and the two status words.
    return std::string(splitFields(reply.substr(0, reply.rfind(ETX)))[2 + 7]);
  };
  // Every non-fiscal document so far.
  EXPECT_EQ(nonFiscalSinceZ(), "9");
  EXPECT_EQ(saveNoteText(Language::english, sim.saveFiscalMemory()), "");
  EXPECT_EQ(store.text, file("2", "0"));

  sim.receive(test::frame("9\x1cZ"));
  EXPECT_EQ(nonFiscalSinceZ(), "0");
  EXPECT_EQ(saveNoteText(Language::english, sim.saveFiscalMemory()), "");
  EXPECT_EQ(store.text, file("3", "9"));
}

std::string zeroLines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += "0\r\n";
  return text;
}

struct DamagedCase {
  const char* name;
  std::optional<std::string> stored;
  std::string readFails;
  std::string loadMessage;
};

class DamagedMemoryTest : public SimulatorTest,
                          public ::testing::WithParamInterface<DamagedCase> {};

// A memory that did not load whole is kept beside the file before the first
// save over it, named with the clock's time, and the save says so.
TEST_P(DamagedMemoryTest, FirstSaveKeepsTheDamagedFileAside) {
  store.text = GetParam().stored;
  store.readFails = GetParam().readFails;
  try {
    sim.loadFiscalMemory();
    FAIL() << "loaded";
  } catch (const MemoryDamaged& e) {
    EXPECT_EQ(damageText(Language::english, e.damage()), GetParam().loadMessage);
  }
  EXPECT_FALSE(sim.memoryWhole());

  clock.time = {2025, 1, 2, 3, 4, 5};
  EXPECT_EQ(saveNoteText(Language::english, sim.saveFiscalMemory()),
            "kept the damaged file as /printer/memoria.pf.damaged-20250102-030405");
  ASSERT_EQ(store.kept.size(), 1u);
  EXPECT_EQ(store.kept[0].second, GetParam().stored.value_or(""));
  EXPECT_TRUE(sim.memoryWhole());
  EXPECT_EQ(saveNoteText(Language::english, sim.saveFiscalMemory()), "");  // once only
  EXPECT_EQ(store.kept.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMemoryTest,
    ::testing::Values(
        DamagedCase{"BadLine", "0\r\n0\r\n12x4\r\n", "",
                    "memoria.pf line 3: '12x4' is not a valid integer value."},
        DamagedCase{"Empty", "", "", "memoria.pf is empty: no fiscal memory was read."},
        DamagedCase{"Truncated", "0\r\n", "",
                    "memoria.pf line 2: the file ends after 1 of 68 lines."},
        DamagedCase{"BinaryGarbage",
                    std::string("\x7f"
                                "ELF\0\x01",
                                6),
                    "", "memoria.pf line 1: '\\x7FELF\\x00\\x01' is not a valid integer value."},
        DamagedCase{"A69thLine", zeroLines(68) + "5\r\n", "",
                    "memoria.pf line 69: '5' comes after the 68 lines of the fiscal memory and was "
                    "not read."},
        DamagedCase{"Unreadable", std::nullopt, "Cannot open file: Permission denied",
                    "Cannot open file: Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, DamagedFileThatCannotBeKeptIsNotSavedOver) {
  store.text = "x\r\n";
  EXPECT_THROW(sim.loadFiscalMemory(), std::runtime_error);
  store.keepFails = "Cannot keep memoria.pf: No space left on device";
  EXPECT_THROW(sim.saveFiscalMemory(), std::runtime_error);
  EXPECT_EQ(store.text, "x\r\n");
  store.keepFails.clear();
  EXPECT_NE(saveNoteText(Language::english, sim.saveFiscalMemory()), "");
  EXPECT_EQ(store.kept.size(), 1u);
}

}  // namespace
}  // namespace krv
