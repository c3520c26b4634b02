#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "engine/memory_rules.h"
#include "engine/number.h"
#include "fakes.h"
#include "link/protocol.h"

namespace krv {
namespace {

using enum TotalSlot;
using enum CounterSlot;

// Payloads are written with '|' for FS to keep the tables readable.
std::string P(std::string s) {
  for (char& c : s) {
    if (c == '|') c = '\x1c';
  }
  return s;
}

class EngineTest : public ::testing::Test {
 protected:
  std::string run(const std::string& payload) { return answer(P(payload)); }
  std::string answer(const std::string& payload) {
    return test::answerText(engine.execute(payload).answer);
  }
  std::int64_t& docState() { return engine.memory.counters[CounterSlot::docState]; }
  void openInvoice() { ASSERT_EQ(run("@|Cliente|V-123456|||||"), "1"); }
  // Runs `payload` in document state `before`, checks its answer (nullptr:
  // any that is not a refusal) and the state it leaves, returns the answer.
  std::string runChecked(std::int64_t before, const char* payload, const char* expected,
                         std::int64_t after) {
    docState() = before;
    const std::string answer = run(payload);
    if (expected != nullptr) {
      EXPECT_EQ(answer, expected);
    } else {
      EXPECT_EQ(answer.find("ERROR"), std::string::npos) << answer;
    }
    EXPECT_EQ(docState(), after);
    return answer;
  }

  test::FakeJournal journal;
  test::FakePort port;
  test::FixedClock clock;
  FixedRegionalSettings regional;
  Journal paper{journal, clock, regional};
  Engine engine{paper, port};
};

// ---- Dispatch -------------------------------------------------------------

TEST_F(EngineTest, EveryCodeThatNamesNoCommandIsRefusedWithoutEffect) {
  const std::string commands = std::string("89@ABCEHIJ{") + '\x80';
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    if (commands.find(c) != std::string::npos || c == '\x1c') continue;
    EXPECT_EQ(answer(std::string(1, c) + "\x1c"
                                         "x"),
              "ERROR 0")
        << code;
  }
  EXPECT_EQ(run(""), "ERROR 0");
  EXPECT_EQ(run("|X"), "ERROR 0");
  EXPECT_TRUE(journal.lines.empty());
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(engine.fiscalStatus(), "8620");  // refused, every one
}

TEST_F(EngineTest, IdentificationAnswersInAnyStateAndChangesNothing) {
  const std::string id = P("QXW9000001|J-40718253-6|26.5|1df0de|22003c000947313037363132|B");
  run("Z");  // a refusal leaves "8620"
  for (std::int64_t s : {0, 1, 2, 3, 4, 77}) {
    docState() = s;
    EXPECT_EQ(answer("\x80"), id);
    EXPECT_EQ(answer("\x80xyz\x1c"
                     "more"),
              id);
  }
  EXPECT_EQ(engine.execute("\x80").fiscalStatus, "8620");
  EXPECT_TRUE(journal.lines.empty());
}

TEST_F(EngineTest, SplitsFieldsAndIgnoresTheRestOfFieldZero) {
  EXPECT_EQ(run("Cxyz"), run("C"));
  EXPECT_EQ(run("{xyz"), "1");
  // A long payload splits like any other.
  EXPECT_EQ(run("I|" + std::string(255, 'a')), "ERROR 0");
}

TEST(FieldsTest, SplitAndMissingFieldReadsEmpty) {
  const std::string payload = P("9|X|");  // Fields views into it
  const Fields f(payload);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], "X");
  EXPECT_EQ(f[2], "");
  EXPECT_EQ(f[3], "");
  EXPECT_EQ(f[1000], "");
  EXPECT_EQ(Fields("").size(), 1u);
}

// A frame that carries fewer fields than the command reads: the missing
// ones read as empty, so every frame is answered.
struct ShortFrameCase {
  const char* name;
  std::int64_t before;
  const char* payload;
  const char* answer;  // nullptr: any non-error answer
  std::int64_t after;
  const char* lastLine;  // nullptr: nothing printed
};

class ShortFrameTest : public EngineTest, public ::testing::WithParamInterface<ShortFrameCase> {};

TEST_P(ShortFrameTest, ReadsMissingFieldsAsEmpty) {
  const auto& c = GetParam();
  const std::string answer = runChecked(c.before, c.payload, c.answer, c.after);
  if (c.lastLine == nullptr) {
    EXPECT_TRUE(journal.lines.empty());
  } else {
    ASSERT_FALSE(journal.lines.empty());
    EXPECT_EQ(journal.lines.back(), c.lastLine);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortFrameTest,
    ::testing::Values(
        ShortFrameCase{"OpenWithNameAndRifOnly", 0, "@|Cliente|V-123456", "1", 1,
                       "----------------------------------------"},
        ShortFrameCase{"OpenWithoutField7IsInvoice", 0, "@|n|r||||", "1", 1,
                       "----------------------------------------"},
        ShortFrameCase{"OpenAlone", 0, "@", "1", 1, "----------------------------------------"},
        ShortFrameCase{"ItemWithoutField5", 1, "B|Pan|1000|250|1600", "1", 1,
                       "Pan                 (G)             2.50"},
        ShortFrameCase{"ItemWithoutTaxCode", 1, "B|Pan|1000|250", "ERROR 4", 1, nullptr},
        ShortFrameCase{"ItemWithoutPrice", 1, "B|Pan|1000", "ERROR 3", 1, nullptr},
        ShortFrameCase{"ItemWithoutQuantity", 1, "B|Pan", "ERROR 2", 1, nullptr},
        ShortFrameCase{"ItemAlone", 2, "B", "ERROR 2", 2, nullptr},
        ShortFrameCase{"ItemAloneStillRefusedByState", 0, "B", "ERROR 0", 0, nullptr},
        ShortFrameCase{"TextAlonePrintsEmptyLine", 1, "A", "1", 1, ""},
        ShortFrameCase{"NonFiscalTextAlonePrintsEmptyLine", 2, "I", "1", 2, ""},
        ShortFrameCase{"ReportAloneIsX", 0, "9", nullptr, 0,
                       "========= CORTE DE PAPEL ==============="},
        ShortFrameCase{"StatusAloneIsTheHeader", 0, "8",
                       "38\x1c"
                       "00\x1c"
                       "4a\x1c"
                       "240315\x1c"
                       "1432ii\x1c",
                       0, nullptr},
        ShortFrameCase{"PaymentWithoutKind", 1, "E", "ERROR 1", 1, nullptr},
        ShortFrameCase{"ForeignPaymentWithoutAmount", 1, "E|U", "ERROR 2", 1, nullptr},
        ShortFrameCase{"PaymentAmountNotANumber", 1, "E|U|abc", "ERROR 2", 1, nullptr},
        ShortFrameCase{"PlainPaymentAmountWithTrailingBlank", 1, "E|0|12 ", "ERROR 2", 1, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Numbers --------------------------------------------------------------

struct IntCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(ParseIntegerTest, Rules) {
  const IntCase cases[] = {
      {"42", 42},
      {" 42", 42},
      {"  -7", -7},
      {"+5", 5},
      {"0800", 800},
      {"$2A", 42},
      {"x2a", 42},
      {"X2A", 42},
      {"0x2A", 42},
      {"0XfF", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$100000000", std::nullopt},
      {"42 ", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"-$2A", std::nullopt},
      {"\t42", std::nullopt},
      {"4 2", std::nullopt},
      {"abc", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(parseInteger64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseInteger64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseInteger64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseInteger64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_TRUE(isBadNumber("1234567890", 9));
  EXPECT_FALSE(isBadNumber("123456789", 9));
}

// ---- State machine --------------------------------------------------------

struct TransitionCase {
  const char* name;
  std::int64_t before;
  const char* payload;
  const char* answer;  // nullptr: any non-error answer
  std::int64_t after;
};

class TransitionTest : public EngineTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(TransitionTest, AcceptsOrRefusesByDocumentState) {
  const auto& c = GetParam();
  const std::string answer = runChecked(c.before, c.payload, c.answer, c.after);
  if (answer == "ERROR 0") {
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(engine.memory.counters[paymentCount], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransitionTest,
    ::testing::Values(TransitionCase{"OpenInvoice", 0, "@|n|r|||||", nullptr, 1},
                      TransitionCase{"OpenCreditNote", 0, "@|n|r|||||D", nullptr, 2},
                      TransitionCase{"OpenSmallDIsInvoice", 0, "@|n|r|||||d", nullptr, 1},
                      TransitionCase{"OpenWhileOpen", 1, "@|n|r|||||", "ERROR 0", 1},
                      TransitionCase{"OpenInStoredState3", 3, "@|n|r|||||", "ERROR 0", 3},
                      TransitionCase{"TextIdle", 0, "A|t", "ERROR 0", 0},
                      TransitionCase{"TextState3", 3, "A|t", "ERROR 0", 3},
                      TransitionCase{"TextPaymentBegun", 4, "A|t", "1", 4},
                      TransitionCase{"TextUnknownState", 9, "A|t", "1", 9},
                      TransitionCase{"ItemIdle", 0, "B|d|1000|1|0|x", "ERROR 0", 0},
                      TransitionCase{"ItemPaymentBegun", 4, "B|d|1000|1|0|x", "ERROR 0", 4},
                      TransitionCase{"ItemNonFiscal", 2, "B|d|1000|1|0|x", "1", 2},
                      TransitionCase{"PayIdle", 0, "E|0", "ERROR 0", 0},
                      TransitionCase{"PayState3", 3, "E|0", "ERROR 0", 3},
                      TransitionCase{"PayBeginA", 1, "E|A", "", 4},
                      TransitionCase{"PayBeginB", 1, "E|B|100", "", 4},
                      TransitionCase{"PayCloseU", 1, "E|U|100", nullptr, 0},
                      TransitionCase{"PaySmallBClosesPlain", 1, "E|b|100", nullptr, 0},
                      TransitionCase{"PayUnknownStateAsCredit", 7, "E|0", nullptr, 0},
                      TransitionCase{"CloseBegunPayment", 4, "E", nullptr, 0},
                      TransitionCase{"NonFiscalIdle", 0, "H", "1", 2},
                      TransitionCase{"NonFiscalWhileInvoice", 1, "H", "ERROR 0", 1},
                      TransitionCase{"NonFiscalPaymentBegun", 4, "H", "ERROR 0", 4},
                      TransitionCase{"NonFiscalTextIdle", 0, "I|t", "ERROR 0", 0},
                      TransitionCase{"NonFiscalTextInvoice", 1, "I|t", "ERROR 0", 1},
                      TransitionCase{"CloseNonFiscalIdle", 0, "J", "ERROR 0", 0},
                      TransitionCase{"CloseNonFiscalClosesCreditNote", 2, "J", "0000000000", 0},
                      TransitionCase{"DrawerAnyState", 4, "{", "1", 4},
                      TransitionCase{"SubtotalAnyState", 3, "C", nullptr, 3},
                      TransitionCase{"ReportAnyState", 1, "9|X", nullptr, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, StatusWordAfterEachCommand) {
  struct {
    const char* payload;
    std::int64_t state;
    const char* status;
  } cases[] = {{"@|n|r|||||", 0, "3600"}, {"@|n|r|||||", 1, "8620"}, {"E|0", 1, "0600"},
               {"E|0", 0, "8620"},        {"H", 0, "2600"},          {"J", 2, "0600"},
               {"{", 0, "8620"},          {"I|t", 2, "8620"},        {"\x80", 0, "8620"}};
  for (const auto& c : cases) {
    run("Z");  // a refusal leaves "8620"
    docState() = c.state;
    const CommandResult result = engine.execute(P(c.payload));
    EXPECT_EQ(result.fiscalStatus, c.status) << c.payload;
    EXPECT_EQ(engine.fiscalStatus(), c.status) << c.payload;
  }
}

// ---- '@' ------------------------------------------------------------------

struct OpenCase {
  const char* name;
  const char* payload;
  const char* answer;
};

class OpenTest : public EngineTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, RefusesLongFieldsBeforePrinting) {
  EXPECT_EQ(run(GetParam().payload), GetParam().answer);
  EXPECT_EQ(port.all(), "\x12\x12\x12");
  EXPECT_TRUE(journal.lines.empty());
  EXPECT_EQ(docState(), 0);
  EXPECT_EQ(engine.memory.counters[lastInvoiceNo], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenTest,
    ::testing::Values(OpenCase{"Name40", "@|0123456789012345678901234567890123456789|r|||||",
                               "ERROR 1"},
                      OpenCase{"Rif14", "@|n|01234567890123|||||", "ERROR 2"},
                      OpenCase{"Invoice12", "@|n|r|012345678901||||D", "ERROR 3"},
                      OpenCase{"Serial12", "@|n|r||012345678901|||D", "ERROR 4"},
                      OpenCase{"Date12", "@|n|r|||012345678901||D", "ERROR 5"},
                      OpenCase{"Time9", "@|n|r||||123456789|D", "ERROR 6"},
                      OpenCase{"LimitsAppliedToInvoicesToo", "@|n|r||||123456789|", "ERROR 6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, OpenCreditNotePrintsHeadAndReference) {
  EXPECT_EQ(run("@|Juan Perez|J-1234|0000000123|QXW1|15/03/24|14:32:00|D"), "1");
  const std::vector<std::string> tail(journal.lines.begin() + 6, journal.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "NOTA DE CREDITO#              0000000001",
                      "FECHA                     15/03/24 14:32",
                      "RIF: J-1234",
                      "RAZON SOCIAL:",
                      "Juan Perez",
                      "Factura: 0000000123 Serial: QXW1",
                      "Fecha: 15/03/24 Hora: 14:32:00",
                      "----------------------------------------",
                  }));
  EXPECT_EQ(docState(), 2);
  EXPECT_EQ(engine.memory.counters[lastCreditNoteNo], 1);
}

TEST_F(EngineTest, OpenWithShortRifPrintsNoCustomerAndClearsTotals) {
  engine.memory.docTotals.fill(5);
  EXPECT_EQ(run("@|Nombre|abc|||||x"), "1");
  EXPECT_EQ(journal.lines.size(), 6u + 3u);
  EXPECT_EQ(journal.lines[6], "FACTURA#                      0000000001");
  for (int i = 0; i < kAmountSlots; ++i) EXPECT_EQ(engine.memory.docTotals[i], 0);
  EXPECT_EQ(engine.memory.docTotals[9], 5);  // unused slots are carried, not cleared
}

// ---- 'B' ------------------------------------------------------------------

struct ItemCase {
  const char* name;
  const char* fields;  // after "B|"
  const char* answer;
  std::vector<std::pair<TotalSlot, std::int64_t>> totals;
  std::vector<std::string> lines;
};

class ItemTest : public EngineTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemTest, AddsAndPrints) {
  openInvoice();
  journal.lines.clear();
  const auto& c = GetParam();
  EXPECT_EQ(run(std::string("B|") + c.fields), c.answer);
  Totals expected{};
  for (const auto& [slot, value] : c.totals) expected[slot] = value;
  EXPECT_EQ(engine.memory.docTotals, expected);
  EXPECT_EQ(journal.lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemTest,
    ::testing::Values(
        ItemCase{"OneUnitGeneral",
                 "Pan|1000|250|1600|0",
                 "1",
                 {{baseG, 250}, {taxG, 40}},
                 {"Pan                 (G)             2.50"}},
        ItemCase{"TruncatesNotRounds",
                 "Queso|1500|333|800|0",
                 "1",
                 {{baseR, 499}, {taxR, 39}},
                 {"Queso               (R)", " 1.500             3.33             5.00"}},
        ItemCase{"QuantityLineRoundsHalvesAway",
                 "Queso|1500|334|0800|0",
                 "1",
                 {{baseR, 501}, {taxR, 40}},
                 {"Queso               (R)", " 1.500             3.34             5.01"}},
        ItemCase{"Additional31",
                 "Licor|1000|1000|3100|0",
                 "1",
                 {{baseA, 1000}, {taxA, 310}},
                 {"Licor               (A)            10.00"}},
        ItemCase{"ExemptAndHex",
                 "Agua|$3E8|100|0|0",
                 "1",
                 {{exempt, 100}},
                 {"Agua                (E)             1.00"}},
        ItemCase{"Perceived",
                 "Serv|1000|99|1|0",
                 "1",
                 {{perceived, 99}},
                 {"Serv                (P)             0.99"}},
        ItemCase{"NegativeQuantityTruncatesTowardZero",
                 "Dev|-1500|1|1600|0",
                 "1",
                 {{baseG, -1}, {taxG, 0}},
                 {"Dev                 (G)", "-1.500             0.01            -0.02"}},
        ItemCase{"CorrectionSubtractsAsANegativeQuantity",
                 "Dev|1500|1|1600|m",
                 "1",
                 {{baseG, -1}, {taxG, 0}},
                 {"Dev                 (G)", "-1.500             0.01            -0.02"}},
        ItemCase{"CorrectionOfOneUnit",
                 "Pan|1000|250|1600|m",
                 "1",
                 {{baseG, -250}, {taxG, -40}},
                 {"Pan                 (G)", "-1.000             2.50            -2.50"}},
        ItemCase{"CapitalMAdds",
                 "Pan|1000|250|1600|M",
                 "1",
                 {{baseG, 250}, {taxG, 40}},
                 {"Pan                 (G)             2.50"}},
        ItemCase{"CorrectionOfTheSmallestQuantity",
                 "Oro|$80000000|1|0|m",
                 "1",
                 {{exempt, 2147483}},
                 {"Oro                 (E)", "2147483.648             0.01         21474.84"}},
        ItemCase{"ProductBeyond32BitsDoesNotWrap",
                 "Lingote|999999999|999999999|0|0",
                 "1",
                 {{exempt, 999999998000000}},
                 {"Lingote             (E)", "999999.999       9999999.99 9999999980000.00"}},
        ItemCase{"Description20",
                 "12345678901234567890|1000|1|0|0",
                 "1",
                 {{exempt, 1}},
                 {"12345678901234567890(E)             0.01"}},
        ItemCase{"Description21", "123456789012345678901|1000|1|0|0", "ERROR 1", {}, {}},
        ItemCase{"QuantityNotNumber", "d|abc|1|0|0", "ERROR 2", {}, {}},
        ItemCase{"QuantityTenChars", "d|1234567890|1|0|0", "ERROR 2", {}, {}},
        ItemCase{"PriceThirteenChars", "d|1000|0000000000001|0|0", "ERROR 3", {}, {}},
        ItemCase{"TaxCodeNotInTable", "d|1000|1|16|0", "ERROR 4", {}, {}},
        ItemCase{"TaxCodeTooLong", "d|1000|1|01600|0", "ERROR 4", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, SubtotalReportsTheRunningDocument) {
  openInvoice();
  EXPECT_EQ(run("C"), P("0|0|0|0|1600|0|0|800|0|0|3100|0|0|0|0"));
  run("B|a|1000|10000|1600|0");
  run("B|b|1000|500|0|0");
  run("B|c|1000|300|1|0");
  run("B|d|1000|1000|800|0");
  run("B|e|1000|100|3100|0");
  EXPECT_EQ(run("C"), P("0|0|500|10000|1600|1600|1000|800|80|100|3100|31|300|11600|13611"));
}

// ---- 'E' ------------------------------------------------------------------

class PaymentTest : public EngineTest {
 protected:
  void SetUp() override {
    openInvoice();
    ASSERT_EQ(run("B|Item|1000|10000|1600|0"), "1");
    journal.lines.clear();
  }
};

TEST_F(PaymentTest, PlainPaymentClosesAndAddsToDayTotals) {
  EXPECT_EQ(run("E|0"), P("1|0000000001|0000000000|0"));
  EXPECT_EQ(journal.lines, (std::vector<std::string>{
                               "----------------------------------------",
                               "BI G 16.00%                       100.00",
                               "IVA G 16.00%                       16.00",
                               "TOTAL BS                          116.00",
                               "========= CORTE DE PAPEL ===============",
                           }));
  EXPECT_EQ(engine.memory.invoiceTotals[baseG], 10000);
  EXPECT_EQ(engine.memory.invoiceTotals[taxG], 1600);
  EXPECT_EQ(run("E|0"), "ERROR 0");
}

struct ForeignCase {
  const char* name;
  const char* payload;
  std::int64_t igtfSlot;
  const char* igtfLine;
  const char* totalLine;
  const char* answerTail;
};

class ForeignPaymentTest : public PaymentTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignPaymentTest, ChargesIgtfOnTheSmallerOfPaidAndTotal) {
  const auto& c = GetParam();
  const std::string answer = run(c.payload);
  EXPECT_EQ(answer.substr(answer.rfind('\x1c') + 1), c.answerTail);
  EXPECT_EQ(engine.memory.docTotals[igtf], c.igtfSlot);
  EXPECT_EQ(engine.memory.invoiceTotals[igtf], c.igtfSlot);
  EXPECT_EQ(journal.lines[4], c.igtfLine);
  EXPECT_EQ(journal.lines[5], c.totalLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignPaymentTest,
    ::testing::Values(ForeignCase{"PaidMoreThanTotal", "E|U|20000", 348,
                                  "IGTF 3%                             3.48",
                                  "TOTAL BS                          119.48", "348"},
                      ForeignCase{"PaidLessThanTotal", "E|U|5000", 150,
                                  "IGTF 3%                             1.50",
                                  "TOTAL BS                          117.50", "150"},
                      ForeignCase{"PaidEqualToTotal", "E|U|11600", 348,
                                  "IGTF 3%                             3.48",
                                  "TOTAL BS                          119.48", "348"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaymentTest, BeginWithBThenCloseReportsTheEarlierIgtf) {
  EXPECT_EQ(run("E|B|20000"), "");
  EXPECT_EQ(docState(), 4);
  journal.lines.clear();
  EXPECT_EQ(run("E"), P("1|0000000001|0000000000|348"));
  EXPECT_EQ(journal.lines, std::vector<std::string>{"========= CORTE DE PAPEL ==============="});
  EXPECT_EQ(engine.memory.counters[paymentCount], 1);
  EXPECT_EQ(engine.memory.invoiceTotals[igtf], 348);  // added once, by the first command
}

TEST_F(PaymentTest, BeginWithAHasNoIgtf) {
  EXPECT_EQ(run("E|A|20000"), "");
  EXPECT_EQ(run("E"), P("1|0000000001|0000000000|0"));
}

TEST_F(PaymentTest, RefusedPaymentLeavesNoTrace) {
  struct {
    const char* payload;
    const char* answer;
  } cases[] = {{"E", "ERROR 1"},    {"E|", "ERROR 1"},      {"E|B", "ERROR 2"},
               {"E|U", "ERROR 2"},  {"E|U|abc", "ERROR 2"}, {"E|0|12 ", "ERROR 2"},
               {"E|B|", "ERROR 2"}, {"E|U|", "ERROR 2"}};
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.answer) << c.payload;
  EXPECT_TRUE(journal.lines.empty());
  EXPECT_EQ(engine.memory.counters[paymentCount], 0);
  EXPECT_EQ(docState(), 1);
  EXPECT_EQ(engine.memory.invoiceTotals, Table{});
  // The document is still there to be paid, and counts once.
  EXPECT_EQ(run("E|0"), P("1|0000000001|0000000000|0"));
}

TEST_F(PaymentTest, TaxBlockSkipsClassesWithoutPositiveBase) {
  engine.memory.docTotals[taxR] = 77;     // tax without base: not shown
  engine.memory.docTotals[baseA] = 1000;  // base without tax: both lines
  run("E|x");
  EXPECT_EQ(journal.lines[3], "BI A 31.00%                        10.00");
  EXPECT_EQ(journal.lines[4], "IVA A 31.00%                        0.00");
}

TEST_F(EngineTest, PaymentOfANonFiscalDocumentGoesToCreditTotals) {
  docState() = 0;
  engine.memory.docTotals[exempt] = 700;
  ASSERT_EQ(run("H"), "1");
  EXPECT_EQ(run("E|0"), P("1|0000000000|0000000000|0"));
  EXPECT_EQ(engine.memory.creditTotals[exempt], 700);
  EXPECT_EQ(engine.memory.invoiceTotals[exempt], 0);
}

// ---- Totals that would leave 64 bits --------------------------------------

constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kBottom = std::numeric_limits<std::int64_t>::min();
// The largest IGTF whose base (IGTF / 0.03) still has 64 bits.
constexpr std::int64_t kLargestIgtf = 276701161105643274;

using SlotValues = std::vector<std::pair<TotalSlot, std::int64_t>>;

struct OverflowCase {
  const char* name;
  std::int64_t state;  // 1 an invoice, 2 a credit note
  SlotValues doc;      // the open document's totals
  SlotValues day;      // the day totals its payment goes to
  const char* payload;
  const char* answer;  // a refusal changes nothing and prints nothing
};

class OverflowTest : public EngineTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(OverflowTest, NoTotalLeavesSixtyFourBitsAndNoIgtfIsNegative) {
  const auto& c = GetParam();
  docState() = c.state;
  for (const auto& [slot, value] : c.doc) engine.memory.docTotals[slot] = value;
  Totals& day = c.state == 1 ? engine.memory.invoiceTotals : engine.memory.creditTotals;
  for (const auto& [slot, value] : c.day) day[slot] = value;
  const FiscalMemory before = engine.memory;

  EXPECT_EQ(run(c.payload), P(c.answer));
  if (std::string_view(c.answer).starts_with("ERROR")) {
    EXPECT_EQ(engine.memory, before);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(engine.fiscalStatus(), "8620");
  }
  for (const Totals* t :
       {&engine.memory.docTotals, &engine.memory.invoiceTotals, &engine.memory.creditTotals}) {
    EXPECT_TRUE(sumsInRange(*t));
    EXPECT_GE((*t)[igtf], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverflowTest,
    ::testing::Values(
        // Items: refused for their price before anything changes.
        OverflowCase{"ItemUpToTheTop", 1, {{exempt, kTop - 200}}, {}, "B|X|1000|200|0|0", "1"},
        OverflowCase{"ItemCarriesItsBaseOverTheTop",
                     1,
                     {{baseA, kTop - 100}},
                     {},
                     "B|X|1000|200|3100|0",
                     "ERROR 3"},
        OverflowCase{"ItemCarriesTheTotalOverTheTop",
                     1,
                     {{exempt, kTop - 100}},
                     {},
                     "B|X|1000|100|1600|0",
                     "ERROR 3"},
        OverflowCase{"ItemCarriesTheTaxesOverTheTop",
                     1,
                     {{taxG, kTop - 10}, {exempt, 10 - kTop}},
                     {},
                     "B|X|1000|1000|800|0",
                     "ERROR 3"},
        OverflowCase{"CorrectionCarriesABaseBelowTheBottom",
                     2,
                     {{baseG, kBottom + 100}},
                     {},
                     "B|X|1000|250|1600|m",
                     "ERROR 3"},
        // Payments: for their amount when the document's total would leave
        // the range, as a whole when the day's would.
        OverflowCase{
            "NegativeAmountInForeignCurrency", 1, {{exempt, 1000}}, {}, "E|U|-100000", "ERROR 2"},
        OverflowCase{"NegativeAmountInCash", 1, {{exempt, 1000}}, {}, "E|01|-1", "ERROR 2"},
        OverflowCase{
            "IgtfCarriesTheTotalOverTheTop", 1, {{exempt, kTop - 10}}, {}, "E|U|100000", "ERROR 2"},
        OverflowCase{"SmallerIgtfFits",
                     1,
                     {{exempt, kTop - 10}},
                     {},
                     "E|U|300",
                     "1|0000000000|0000000000|9"},
        OverflowCase{"DocumentGivingMoneyBackChargesNoIgtf",
                     1,
                     {{baseG, -1000}, {taxG, -160}},
                     {},
                     "E|U|5000",
                     "1|0000000000|0000000000|0"},
        OverflowCase{"DayTotalWouldWrap",
                     1,
                     {{baseG, 1000}, {taxG, 160}},
                     {{baseG, kTop - 100}},
                     "E|0",
                     "ERROR 0"},
        OverflowCase{"DayTaxesWouldWrap",
                     1,
                     {{baseG, 1000}, {taxG, 160}},
                     {{taxR, kTop - 100}, {exempt, 100 - kTop}},
                     "E|A",
                     "ERROR 0"},
        OverflowCase{"DayIgtfWouldLoseItsBase",
                     1,
                     {{exempt, 1000}},
                     {{igtf, kLargestIgtf}},
                     "E|U|1000",
                     "ERROR 0"},
        OverflowCase{"DayIgtfUpToItsLargest",
                     1,
                     {{exempt, 1000}},
                     {{igtf, kLargestIgtf - 30}},
                     "E|U|1000",
                     "1|0000000000|0000000000|30"},
        OverflowCase{"CreditNoteDayTotalWouldWrap",
                     2,
                     {{exempt, 1000}},
                     {{exempt, kTop - 999}},
                     "E|0",
                     "ERROR 0"},
        OverflowCase{"CreditNoteDayTotalUpToTheTop",
                     2,
                     {{exempt, 1000}},
                     {{exempt, kTop - 1000}},
                     "E|0",
                     "1|0000000000|0000000000|0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Items at the largest price and quantity, each adding 2.8 × 10^15 to the
// additional rate: the one that would wrap the document is refused, the
// document is paid, and the day that cannot take a second such document
// asks for its Z report first.
TEST_F(EngineTest, TheLargestItemsStopBeforeTheTotalsWrap) {
  openInvoice();
  int accepted = 0;
  std::string answer;
  while (accepted < 4500 && (answer = run("B|X|999999999|2147483647|3100|0")) == "1") ++accepted;
  EXPECT_EQ(answer, "ERROR 3");
  EXPECT_EQ(accepted, 3278);
  EXPECT_GT(engine.memory.docTotals[baseA], 0);
  EXPECT_GT(engine.memory.docTotals[taxA], 0);
  const std::string paid = run("E|U|100000");
  EXPECT_EQ(paid.substr(paid.rfind('\x1c') + 1), "3000");
  EXPECT_EQ(journal.lines[journal.lines.size() - 2].find('-'), std::string::npos)
      << journal.lines[journal.lines.size() - 2];

  openInvoice();
  for (int i = 0; i < accepted; ++i) ASSERT_EQ(run("B|X|999999999|2147483647|3100|0"), "1");
  EXPECT_EQ(run("E|U|100000"), "ERROR 0");
  journal.lines.clear();
  run("9|Z");
  for (const std::string& line : journal.lines) {
    if (line.starts_with("TOTAL") || line.starts_with("BI ") || line.starts_with("IVA ")) {
      EXPECT_EQ(line.find('-'), line.npos) << line;
    }
  }
  EXPECT_EQ(run("E|U|100000").substr(0, 2), P("2|"));
}

// ---- Numbers of ten digits ------------------------------------------------

struct RollOverCase {
  const char* name;
  CounterSlot counter;
  std::int64_t state;
  const char* payload;
  const char* line;  // the number's line on the paper; nullptr: none
};

class RollOverTest : public EngineTest, public ::testing::WithParamInterface<RollOverCase> {};

TEST_P(RollOverTest, TheNumberAfterTenNinesIsOne) {
  const auto& c = GetParam();
  docState() = c.state;
  engine.memory.counters[c.counter] = kLastDocNo;
  EXPECT_EQ(run(c.payload).find("ERROR"), std::string::npos);
  EXPECT_EQ(engine.memory.counters[c.counter], 1);
  if (c.line != nullptr) {
    EXPECT_NE(std::find(journal.lines.begin(), journal.lines.end(), c.line), journal.lines.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RollOverTest,
    ::testing::Values(RollOverCase{"Invoice", lastInvoiceNo, 0, "@|c|r|||||",
                                   "FACTURA#                      0000000001"},
                      RollOverCase{"CreditNote", lastCreditNoteNo, 0, "@|c|r|||||D",
                                   "NOTA DE CREDITO#              0000000001"},
                      RollOverCase{"NonFiscalDocument", lastNonFiscalNo, 0, "H",
                                   "DNF#                          0000000001"},
                      RollOverCase{"XReport", lastNonFiscalNo, 0, "9|X",
                                   "DNF#                          0000000001"},
                      RollOverCase{"ZReport", zReportNo, 0, "9|Z",
                                   "REPORTE Z#                    0000000001"},
                      RollOverCase{"Payment", paymentCount, 1, "E|0", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 'H', 'I', 'J', '{' ---------------------------------------------------

TEST_F(EngineTest, NonFiscalDocument) {
  EXPECT_EQ(run("H"), "1");
  EXPECT_EQ(run("H"), "ERROR 0");
  EXPECT_EQ(run("I|" + std::string(40, 'x')), "1");
  EXPECT_EQ(run("I|" + std::string(41, 'x')), "ERROR 1");
  EXPECT_EQ(run("I|"), "1");
  EXPECT_EQ(run("{"), "1");
  EXPECT_EQ(run("J"), "0000000001");
  const std::vector<std::string> tail(journal.lines.begin() + 6, journal.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "DNF#                          0000000001",
                      "FECHA                     15/03/24 14:32",
                      "----------------------------------------",
                      std::string(40, 'x'),
                      "",
                      "========= APERTURA GAVETA ==============",
                      "----------------------------------------",
                      "========= CORTE DE PAPEL ===============",
                  }));
}

// ---- '8' ------------------------------------------------------------------

TEST_F(EngineTest, StatusQueries) {
  const std::string h = P("38|00|4a|240315|1432ii|");
  auto& inv = engine.memory.invoiceTotals;
  auto& cre = engine.memory.creditTotals;
  inv = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  cre = {-11, 12, 13, 14, 15, 16, 17, 18, 19};
  engine.memory.counters = {21, 22, 23, 24, 25, 26, 27, 3};
  const std::pair<const char*, std::string> cases[] = {
      {"A", h + P("2|6")},
      {"AB", h + P("2|6")},
      {"B", h + P("3|7")},
      {"C", h + P("4|8")},
      {"D", h + P("0|0")},
      {"E", h + "1"},
      {"F", h},
      {"M", h},
      {"O", h + "-11"},
      {"P", h + P("12|16")},
      {"Q", h + P("13|17")},
      {"R", h + P("14|18")},
      {"S", h + "0"},
      {"T", h + "22"},
      {"U", h + P("9|19")},
      {"V", h + "26.4"},
      {"W", h + P("1600|0800|3100")},
      {"a", h},
      {"Z", h},
      {"", h},
      {"N", P("0|02|45|240315|143207|24|23|21|23|26")},
  };
  for (const auto& [sub, answer] : cases) EXPECT_EQ(run(std::string("8|") + sub), answer) << sub;
  engine.memory.counters[CounterSlot::docState] = 4;
  EXPECT_EQ(run("8|N").substr(0, 5), P("0|04|"));
  EXPECT_TRUE(journal.lines.empty());
}

// The general status record through a day: each state a host can reach,
// and the count of non-fiscal documents starting again at each Z report.
TEST_F(EngineTest, GeneralStatusRecordThroughADay) {
  struct Step {
    const char* payload;  // nullptr: only the query
    const char* record;   // fields 2 and 6 to 10; 1, 3, 4 and 5 never change
  };
  const Step day[] = {
      {nullptr, "00|0|0|0|0|0"},
      {"H", "02|0|1|0|1|0"},
      {"J", "00|0|1|0|1|0"},
      {"9|X", "00|0|2|0|2|0"},
      {"@|Cliente|V-1|||||", "01|0|2|1|2|0"},
      {"B|Cafe|1000|250|1600|", "01|0|2|1|2|0"},
      {"E|A", "04|1|2|1|2|0"},
      {"E", "00|1|2|1|2|0"},
      {"@|Cliente|V-1|1|QXW9000001|15/03/24|14:00|D", "02|1|2|1|2|0"},
      {"E|01", "00|2|2|1|2|0"},
      {"9|Z", "00|2|0|1|2|1"},
      {"H", "02|2|1|1|3|1"},
      {"J", "00|2|1|1|3|1"},
      {"9|X", "00|2|2|1|4|1"},
      {"9|Z", "00|2|0|1|4|2"},
      {"9|Z", "00|2|0|1|4|3"},
  };
  for (const Step& step : day) {
    const std::string what = step.payload ? step.payload : "(start)";
    if (step.payload) {
      ASSERT_EQ(run(step.payload).find("ERROR"), std::string::npos) << what;
    }
    const std::string record(step.record);
    const std::string expected =
        "0|" + record.substr(0, 2) + "|45|240315|143207" + record.substr(2);
    const std::string got = run("8|N");
    EXPECT_EQ(splitFields(got).size(), kGeneralStatusFields) << what;
    EXPECT_EQ(got, P(expected)) << what;
  }
  EXPECT_EQ(engine.memory.counters[nonFiscalNoAtZ], 4);
}

// States no command sets but a memory file may hold.
TEST_F(EngineTest, GeneralStatusRecordShowsStoredStates) {
  for (const auto& [state, shown] :
       {std::pair<std::int64_t, const char*>{3, "02"}, {77, "077"}, {-1, "0-1"}}) {
    docState() = state;
    EXPECT_EQ(splitFields(run("8|N"))[1], shown) << state;
  }
}

// Field 7 counts from what counters slot 8 holds: the number the last Z
// report left, or whatever a file gave it.
struct NonFiscalCountCase {
  const char* name;
  std::int64_t lastNonFiscalNo;
  std::int64_t atZ;
  const char* count;
};

class NonFiscalCountTest : public EngineTest,
                           public ::testing::WithParamInterface<NonFiscalCountCase> {};

TEST_P(NonFiscalCountTest, CountsSinceTheMark) {
  const NonFiscalCountCase& c = GetParam();
  engine.memory.counters[lastNonFiscalNo] = c.lastNonFiscalNo;
  engine.memory.counters[nonFiscalNoAtZ] = c.atZ;
  EXPECT_EQ(splitFields(run("8|N"))[6], c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonFiscalCountTest,
    ::testing::Values(NonFiscalCountCase{"NoneSinceTheZReport", 5, 5, "0"},
                      // A file written before the mark was kept: every document so far.
                      NonFiscalCountCase{"NoMarkCountsFromZero", 7, 0, "7"},
                      // 9999999999, 1 and 2 since the mark.
                      NonFiscalCountCase{"NumberRolledOverToOne", 2, 9'999'999'998, "3"},
                      NonFiscalCountCase{"WidestNumberFromZero", 9'999'999'999, 0, "9999999999"},
                      // Values no printer writes still answer, without overflowing.
                      NonFiscalCountCase{"ExtremesWrap", INT64_MIN, INT64_MAX, "1"},
                      NonFiscalCountCase{"ExtremesWrapBelowTheMark", INT64_MAX, INT64_MIN,
                                         "9999999998"}),
    [](const auto& info) { return info.param.name; });

// ---- '9' ------------------------------------------------------------------

TEST_F(EngineTest, ZReportAnswersThenClears) {
  engine.memory.invoiceTotals = {1, 2, 3, 4, 5, 6, 7, 8, 9, 99};
  engine.memory.creditTotals = {11, 12, 13, 14, 15, 16, 17, 18, 19};
  engine.memory.counters[paymentCount] = 3;
  docState() = 1;
  engine.memory.docTotals[exempt] = 42;
  const std::string answer = run("9|Z");
  EXPECT_EQ(answer, P("1|3|6|0|0|11|13|240315|4|7|5|8||16|14|17|15|18|2403151432ii|"
                      "0000000003|2|12|9|19"));
  EXPECT_EQ(port.all(), std::string(10, '\x12'));
  EXPECT_EQ(engine.memory.counters[zReportNo], 1);
  EXPECT_EQ(engine.memory.counters[lastNonFiscalNo], 0);
  for (int i = 0; i < kAmountSlots; ++i) {
    EXPECT_EQ(engine.memory.invoiceTotals[i], 0);
    EXPECT_EQ(engine.memory.creditTotals[i], 0);
  }
  EXPECT_EQ(engine.memory.invoiceTotals[9], 99);
  EXPECT_EQ(engine.memory.docTotals[exempt], 42);
  EXPECT_EQ(docState(), 1);
  EXPECT_EQ(journal.lines[6], "             REPORTE Z");
  EXPECT_EQ(journal.lines[7], "REPORTE Z#                    0000000001");
}

TEST_F(EngineTest, AnythingButZIsAnXReport) {
  for (const char* kind : {"z", "ZZ", "X", ""}) {
    engine.memory.invoiceTotals[exempt] = 5;
    journal.lines.clear();
    run(std::string("9|") + kind);
    EXPECT_EQ(journal.lines[6], std::string("             REPORTE ") + kind);
    EXPECT_EQ(engine.memory.invoiceTotals[exempt], 5);
  }
  EXPECT_EQ(engine.memory.counters[lastNonFiscalNo], 4);
  EXPECT_EQ(journal.lines[7], "DNF#                          0000000004");
  const std::vector<std::string> counters(journal.lines.end() - 8, journal.lines.end());
  EXPECT_EQ(counters, (std::vector<std::string>{
                          "Documentos no fiscales emitidos        4",
                          "Notas de credito emitidas              0",
                          "Facturas emitidas                      0",
                          "Ultima Factura emitida        0000000000",
                          "Fecha ultima factura    0",
                          "Ultimo d no fiscal emitido    0000000000",
                          "Fecha ult. DNF emitido  0",
                          "========= CORTE DE PAPEL ===============",
                      }));
}

}  // namespace
}  // namespace krv
