/*
 * Checks the command-line side of the simulator: how arguments become options or an error text,
 * how console commands act on a running simulator, and how journal lines and serial traffic are
 * written out. The option tests are tables of argument lists, each run through parseOptions. The
 * console tests wire a real Simulator and a memory file in a temporary folder to a fake port and
 * clock, feed it frames or commands, and compare two string streams: journal and traces on one,
 * messages on the other. The last tests use the traffic log and the journal copy by themselves,
 * with no simulator.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/journal_copy.h"
#include "cli/options.h"
#include "cli/traffic_log.h"
#include "engine/simulator.h"
#include "fakes.h"
#include "platform/file_memory_store.h"

using namespace krv;

namespace {

// One command line that must parse, with its own check. check is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct GoodLine {
  const char* name;
  std::vector<std::string> args;
  void (*check)(const Options&);
};

class GoodOptions : public testing::TestWithParam<GoodLine> {};

TEST_P(GoodOptions, Parse) {
  const ParsedOptions parsed = parseOptions(GetParam().args);
  // Stops here on an error, so check looks only at options from a successful parse.
  ASSERT_EQ(parsed.error, "");
  GetParam().check(parsed.options);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, GoodOptions,
    testing::Values(GoodLine{"NothingGivenIsTheWindowOnTheCurrentFolderAt1200",
                             {},
                             [](const Options& o) {
                               // The defaults for an empty command line; a changed default shows
                               // up here first.
                               EXPECT_FALSE(o.headless);
                               EXPECT_EQ(o.dir, ".");
                               EXPECT_EQ(o.port, "");
                               EXPECT_EQ(o.baud, 1200);
                               EXPECT_TRUE(o.trace.empty());
                             }},
                    GoodLine{"EveryHeadlessOptionWithSeparateValues",
                             {"--headless", "--dir", "/srv/p1", "--port", "/dev/ttyUSB0", "--baud",
                              "9600", "--save-on-exit", "--trace", "t.log"},
                             [](const Options& o) {
                               EXPECT_TRUE(o.headless);
                               EXPECT_EQ(o.dir, "/srv/p1");
                               EXPECT_EQ(o.port, "/dev/ttyUSB0");
                               EXPECT_EQ(o.baud, 9600);
                               EXPECT_TRUE(o.saveOnExit);
                               EXPECT_EQ(o.trace, "t.log");
                             }},
                    GoodLine{"ValuesAfterAnEqualsSign",
                             {"--headless", "--dir=/srv/a=b", "--baud=115200"},
                             [](const Options& o) {
                               // Only the first equals sign separates name from value, so
                               // --dir=/srv/a=b gives the folder /srv/a=b.
                               EXPECT_EQ(o.dir, "/srv/a=b");
                               EXPECT_EQ(o.baud, 115200);
                             }},
                    GoodLine{"CreatePairWorksForTheWindowToo",
                             {"--create-pair", "--dir", "d"},
                             [](const Options& o) { EXPECT_TRUE(o.createPair); }},
                    GoodLine{"HelpWinsOverEverythingElse",
                             {"--trace", "x", "--help"},
                             [](const Options& o) { EXPECT_TRUE(o.help); }},
                    GoodLine{"WindowTakesTheSameOptions",
                             {"--baud", "9600", "--save-on-exit", "--trace", "t.log", "--journal",
                              "j.txt"},
                             [](const Options& o) {
                               EXPECT_FALSE(o.headless);
                               EXPECT_EQ(o.baud, 9600);
                               EXPECT_TRUE(o.saveOnExit);
                               EXPECT_EQ(o.trace, "t.log");
                               EXPECT_EQ(o.journal, "j.txt");
                             }},
                    GoodLine{"FaultsInTheOrderGivenPacingOffUnlessAsked",
                             {"--fault", "drop:2", "--fault=error0:B", "--latency", "40"},
                             [](const Options& o) {
                               // An ASSERT, because the lines below index into faults and a
                               // shorter list would be read out of bounds.
                               ASSERT_EQ(o.faults.size(), 2u);
                               EXPECT_EQ(o.faults[0].kind, Fault::Kind::drop);
                               // The number in drop:2 arrives as the remaining count; the letter
                               // in error0:B arrives as the command the fault applies to.
                               EXPECT_EQ(o.faults[0].remaining, 2);
                               EXPECT_EQ(o.faults[1].kind, Fault::Kind::forceError0);
                               EXPECT_EQ(o.faults[1].command, 'B');
                               // A latency does not switch pacing on; the two are set separately,
                               // and the next case shows the reverse.
                               EXPECT_FALSE(o.pace);
                               EXPECT_EQ(o.latencyMs, 40);
                             }},
                    GoodLine{"PaceAtTheGivenSpeed",
                             {"--pace", "--baud", "9600"},
                             [](const Options& o) {
                               EXPECT_TRUE(o.pace);
                               EXPECT_EQ(o.latencyMs, 0);
                               EXPECT_TRUE(o.faults.empty());
                             }},
                    GoodLine{"ADirectoryNamedLikeAnOptionAfterDir",
                             {"--dir", "--headless"},
                             [](const Options& o) {
                               // An option that needs a value takes the next argument as it
                               // stands, even one that looks like an option. --headless is used up
                               // as the folder name and so has no effect of its own.
                               EXPECT_EQ(o.dir, "--headless");
                               EXPECT_FALSE(o.headless);
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// One command line that must be refused, with the complete message the user gets.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

class BadOptions : public testing::TestWithParam<BadLine> {};

TEST_P(BadOptions, SayWhatIsWrong) {
  // The text is compared whole, so any change of wording in the parser has to be made in this
  // table too.
  EXPECT_EQ(parseOptions(GetParam().args).error, GetParam().error);
}

// A value missing at the end and an empty one after the equals sign give the same message. -1200
// after --baud is taken as its value and refused as a speed, not as an unknown option; 9600x shows
// that a number with text after it is not cut down to 9600.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadOptions,
    testing::Values(
        BadLine{"UnknownOption", {"--headles"}, "unknown option '--headles'"},
        BadLine{"SingleDashUnknown", {"-x"}, "unknown option '-x'"},
        BadLine{"StrayArgument", {"COM97"}, "unexpected argument 'COM97'"},
        BadLine{"MissingValueAtTheEnd", {"--headless", "--port"}, "option --port needs a value"},
        BadLine{"EmptyValue", {"--dir="}, "option --dir needs a value"},
        BadLine{"ValueOnAFlag", {"--headless=yes"}, "option --headless takes no value"},
        BadLine{
            "BaudNotANumber", {"--headless", "--baud", "fast"}, "invalid speed for --baud: 'fast'"},
        BadLine{"BaudWithTrailingText",
                {"--headless", "--baud", "9600x"},
                "invalid speed for --baud: '9600x'"},
        BadLine{"BaudZero", {"--headless", "--baud", "0"}, "invalid speed for --baud: '0'"},
        BadLine{
            "BaudNegative", {"--headless", "--baud", "-1200"}, "invalid speed for --baud: '-1200'"},
        BadLine{"FaultOfUnknownKind",
                {"--fault", "explode"},
                "bad fault 'explode': unknown kind (drop, drop-every, checksum, delay, split, "
                "error0, busy)"},
        BadLine{"FaultWithABadCount", {"--fault=drop:0"}, "bad fault 'drop:0': expected drop:N"},
        BadLine{"FaultWithoutValue", {"--fault"}, "option --fault needs a value"},
        BadLine{"PaceTakesNoValue", {"--pace=1200"}, "option --pace takes no value"},
        BadLine{"LatencyNegative",
                {"--latency", "-5"},
                "invalid milliseconds for --latency: '-5' (0 to 60000)"},
        BadLine{"LatencyNotANumber",
                {"--latency", "1s"},
                "invalid milliseconds for --latency: '1s' (0 to 60000)"},
        BadLine{"PairAndPortExcludeEachOther",
                {"--headless", "--create-pair", "--port", "/dev/ttyS0"},
                "--create-pair and --port exclude each other"}),
    [](const auto& info) { return std::string(info.param.name); });

// The members are declared in order of need: console_ writes to the two streams, and sim_ is built
// from everything above it. Destruction runs the other way, so sim_ goes first.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give each test its own folder, even when several run at
    // once.
    folder_ = std::filesystem::temp_directory_path() /
              ("krvsim-console-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run may have left a folder of the same name; a memory file in it would change what
    // the simulator starts from.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    store_ = std::make_unique<FileMemoryStore>(folder_ / "memoria.pf");
    // The console is passed to the simulator as well as driven by the tests: journal lines the
    // simulator prints come out in out_.
    sim_ = std::make_unique<Simulator>(console_, port_, clock_, regional_, *store_);
    sim_->resetForStart();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::ostringstream out_, err_;
  Console console_{out_, err_};
  test::FakePort port_;
  test::FixedClock clock_;
  FixedRegionalSettings regional_;
  std::filesystem::path folder_;
  std::unique_ptr<FileMemoryStore> store_;
  std::unique_ptr<Simulator> sim_;
};

TEST_F(ConsoleTest, JournalLinesAreUtf8OnePerLine) {
  // The literal is cut after \xf1 because a hex escape takes in every hex digit that follows, and
  // the a of the word is one. In Windows-1252, F1 is ñ and 80 is the euro sign.
  console_.printLine(
      "Pi\xf1"
      "a \x80 5");
  console_.printLine("");
  // The two control bytes come out as the visible symbols U+240D and U+240A, so one call still
  // gives one line of output.
  console_.printLine("a\r\nb");  // a host may put CR LF in a description
  EXPECT_EQ(out_.str(), "Piña € 5\n\na\u240d\u240ab\n");
}

// Messages can come in either encoding. F1 followed by a plain a is not valid UTF-8, so that text
// is converted, while the path, already valid UTF-8, must pass unchanged and not be encoded twice.
TEST_F(ConsoleTest, MessagesKeepUtf8AndConvertWindows1252) {
  console_.message("saved /tmp/año/memoria.pf");
  console_.message(
      "'Pi\xf1"
      "a' is not a valid integer value.");
  EXPECT_EQ(err_.str(), "saved /tmp/año/memoria.pf\n'Piña' is not a valid integer value.\n");
}

TEST_F(ConsoleTest, DebugSwitchesTheFrameTraces) {
  EXPECT_EQ(console_.command(*sim_, "debug on"), Console::Request::keepRunning);
  sim_->serRxChar(test::frame("{\x1c"));
  // In the trace, control bytes with a role in the frame appear by name and the other bytes before
  // ETX as decimal numbers, so the { that was sent reads [123]. The four characters after ETX are
  // shown as text.
  EXPECT_NE(out_.str().find("Debug Com: [STX][33][123][FS][ETX]0000\n"), std::string::npos)
      << out_.str();

  // The carriage return, as left by a line with a Windows ending, is dropped before the command is
  // matched and is missing from the echo too.
  console_.command(*sim_, "debug off\r");
  // Empties the stream so the exact comparison below sees only what the second frame prints.
  out_.str("");
  sim_->serRxChar(test::frame("{\x1c"));
  EXPECT_EQ(out_.str(), "========= APERTURA GAVETA ==============\n");
  // Replies to commands go to the error stream, which keeps them out of the journal on the output
  // stream.
  EXPECT_EQ(err_.str(), "debug on\ndebug off\n");
}

TEST_F(ConsoleTest, SaveWritesTheMemoryFileAndSaysWhere) {
  sim_->serRxChar(test::frame("H\x1c"));  // one non-fiscal document
  console_.command(*sim_, "  save ");
  EXPECT_EQ(err_.str(), "saved " + (folder_ / "memoria.pf").string() + "\n");
  // Binary mode keeps the carriage returns. getline removes only the newline, so each line read
  // still ends in \r and the CR LF endings are checked as well.
  std::ifstream file(folder_ / "memoria.pf", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 68u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line 11 is lastNonFiscalNo, line 31 docState (a non-fiscal document open).
    EXPECT_EQ(lines[i], i == 10 ? "1\r" : i == 30 ? "2\r" : "0\r") << "line " << i + 1;
  }
}

TEST_F(ConsoleTest, FailedSaveIsReportedAndTheRunGoesOn) {
  std::filesystem::remove_all(folder_);  // nowhere to write
  EXPECT_EQ(console_.command(*sim_, "save"), Console::Request::keepRunning);
  // Only the presence of a message is checked, not its wording; the next line makes sure it does
  // not begin like the one for success.
  EXPECT_NE(err_.str(), "");
  EXPECT_EQ(err_.str().rfind("saved", 0), std::string::npos) << err_.str();
}

TEST_F(ConsoleTest, QuitEndsBlankLinesAndUnknownWordsDoNot) {
  EXPECT_EQ(console_.command(*sim_, "quit"), Console::Request::quit);
  EXPECT_EQ(console_.command(*sim_, "\tquit\r"), Console::Request::quit);
  EXPECT_EQ(console_.command(*sim_, "   "), Console::Request::keepRunning);
  // Checked before the unknown words are tried: quit and blank lines say nothing at all.
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(console_.command(*sim_, "exit"), Console::Request::keepRunning);
  // Commands are matched with their case, so Save is as unknown as exit.
  EXPECT_EQ(console_.command(*sim_, "Save"), Console::Request::keepRunning);
  EXPECT_EQ(err_.str(),
            "unknown command 'exit': use save, debug on, debug off or quit\n"
            "unknown command 'Save': use save, debug on, debug off or quit\n");
}

TEST(TrafficLog, OneLinePerReadWriteAndFaultWithTimeHexAndText) {
  std::ostringstream log;
  long long now = 0;
  // The clock is passed in as a function. The lambda refers to now, so the test sets the time of
  // each entry by assigning to it.
  TrafficLog traffic(log, [&now] { return now; });

  now = 7;
  // The literal is split because \x03 would otherwise take the zeros as further hex digits. The
  // length 9 is five bytes from 02 to 03 and the four zeros.
  traffic.received(
      std::string("\x02!{\x1c\x03"
                  "0000",
                  9));
  now = 1234567;
  traffic.sent("\x12\x12");
  // An empty read is still logged, with both columns blank; entries are not filtered by content.
  traffic.received("");
  traffic.fault("*** FALLA SIMULADA: sin respuesta ***");

  EXPECT_EQ(log.str(),
            "7 RX 02 21 7B 1C 03 30 30 30 30 | [STX][33][123][FS][ETX]0000\n"
            "1234567 TX 12 12 | [18][18]\n"
            "1234567 RX  | \n"
            "1234567 FAULT *** FALLA SIMULADA: sin respuesta ***\n");
}

TEST(JournalCopy, FileGetsUtf8LinesBeforeThePaper) {
  struct Paper : JournalSink {
    void printLine(std::string_view line) override {
      lines.emplace_back(line);
      fileWhenPrinted.push_back(file->str());
    }
    // Must be set before the first line is printed, since printLine follows it without a check.
    std::ostringstream* file = nullptr;
    std::vector<std::string> lines;
    std::vector<std::string> fileWhenPrinted;
  } paper;
  std::ostringstream file;
  paper.file = &file;
  JournalCopy copy(paper, &file);
  copy.printLine("caf\xe9 \x80 1");
  copy.printLine("a\nb");
  EXPECT_EQ(file.str(), "café € 1\na\u240ab\n");
  // The sink behind the copy gets the original bytes, line feed included; conversion to UTF-8 and
  // visible control symbols apply to the file alone.
  EXPECT_EQ(paper.lines, (std::vector<std::string>{"caf\xe9 \x80 1", "a\nb"}));
  // When the first line reached the paper, the file already held it complete with its newline.
  // Printing to the paper first would leave this entry empty.
  EXPECT_EQ(paper.fileWhenPrinted[0], "café € 1\n");

  // Without a file the copy only passes lines on to the sink.
  JournalCopy noFile(paper, nullptr);
  noFile.printLine("x");
  EXPECT_EQ(paper.lines.back(), "x");
}

}  // namespace
