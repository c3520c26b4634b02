#include "program/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "link/windows1252.h"
#include "platform/address.h"
#include "platform/text_file.h"
#include "session/journal_copy.h"
#include "session/traffic_log.h"

using namespace krv;

namespace {

// What a command was given; a test of another command fails here.
template <typename T>
const T& as(const ParsedOptions& p) {
  return std::get<T>(p.command);
}
const SessionOptions& printer(const ParsedOptions& p) {
  return as<RunOptions>(p).session;
}

struct GoodLine {
  const char* name;
  std::vector<std::string> args;
  void (*check)(const ParsedOptions&);
};

class GoodOptions : public testing::TestWithParam<GoodLine> {};

TEST_P(GoodOptions, Parse) {
  const ParsedOptions parsed = parseOptions(GetParam().args);
  ASSERT_EQ(parsed.error, "");
  GetParam().check(parsed);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, GoodOptions,
    testing::Values(
        GoodLine{"NothingGivenIsTheWindowOnTheCurrentFolderAt1200",
                 {},
                 [](const ParsedOptions& p) {
                   EXPECT_FALSE(as<RunOptions>(p).headless);
                   EXPECT_FALSE(as<RunOptions>(p).language);
                   const SessionOptions& o = printer(p);
                   EXPECT_EQ(o.dir, ".");
                   EXPECT_EQ(o.port, "");
                   EXPECT_EQ(o.baud, 1200);
                   EXPECT_TRUE(o.trace.empty());
                   // Written through, as the printer's own memory.
                   EXPECT_EQ(o.save, SaveRule::document);
                   EXPECT_FALSE(p.help || p.version);
                 }},
        GoodLine{"EveryHeadlessOptionWithSeparateValues",
                 {"--headless", "--dir", "/srv/p1", "--port", "/dev/ttyUSB0", "--baud", "9600",
                  "--save-on-exit", "--trace", "t.log", "--lang", "es"},
                 [](const ParsedOptions& p) {
                   EXPECT_TRUE(as<RunOptions>(p).headless);
                   EXPECT_EQ(as<RunOptions>(p).language, Language::spanish);
                   const SessionOptions& o = printer(p);
                   EXPECT_EQ(o.dir, "/srv/p1");
                   EXPECT_EQ(o.port, "/dev/ttyUSB0");
                   EXPECT_EQ(o.baud, 9600);
                   EXPECT_EQ(o.save, SaveRule::exit);
                   EXPECT_EQ(o.trace, "t.log");
                 }},
        GoodLine{"SaveRuleByName",
                 {"--save", "manual"},
                 [](const ParsedOptions& p) { EXPECT_EQ(printer(p).save, SaveRule::manual); }},
        GoodLine{"TheLastSaveRuleWins",
                 {"--save-on-exit", "--save=document"},
                 [](const ParsedOptions& p) { EXPECT_EQ(printer(p).save, SaveRule::document); }},
        GoodLine{"TheLastSaveRuleWinsTheOtherWayRound",
                 {"--save=manual", "--save-on-exit"},
                 [](const ParsedOptions& p) { EXPECT_EQ(printer(p).save, SaveRule::exit); }},
        GoodLine{"ValuesAfterAnEqualsSign",
                 {"--headless", "--dir=/srv/a=b", "--baud=115200", "--lang=en"},
                 [](const ParsedOptions& p) {
                   EXPECT_EQ(printer(p).dir, "/srv/a=b");
                   EXPECT_EQ(printer(p).baud, 115200);
                   EXPECT_EQ(as<RunOptions>(p).language, Language::english);
                 }},
        GoodLine{"CreatePairWorksForTheWindowToo",
                 {"--create-pair", "--dir", "d"},
                 [](const ParsedOptions& p) { EXPECT_TRUE(printer(p).createPair); }},
        GoodLine{"HelpWinsOverEverythingElse",
                 {"--trace", "x", "--help"},
                 [](const ParsedOptions& p) { EXPECT_TRUE(p.help); }},
        GoodLine{"HelpOfACommandBeforeItsArguments",
                 {"explain", "--help"},
                 [](const ParsedOptions& p) { EXPECT_TRUE(p.help); }},
        GoodLine{"HelpOfANestedCommand",
                 {"memory", "set", "-h"},
                 [](const ParsedOptions& p) { EXPECT_TRUE(p.help); }},
        GoodLine{"HelpOfTheTap",
                 {"tap", "--printer-port", "/dev/ttyS0", "--help"},
                 [](const ParsedOptions& p) { EXPECT_TRUE(p.help); }},
        GoodLine{"VersionBeforeWhatItDoesNotRun",
                 {"--version", "--create-pair", "--port", "/dev/ttyS0"},
                 [](const ParsedOptions& p) { EXPECT_TRUE(p.version); }},
        GoodLine{"WindowTakesTheSameOptions",
                 {"--baud", "9600", "--save-on-exit", "--trace", "t.log", "--journal", "j.txt"},
                 [](const ParsedOptions& p) {
                   EXPECT_FALSE(as<RunOptions>(p).headless);
                   const SessionOptions& o = printer(p);
                   EXPECT_EQ(o.baud, 9600);
                   EXPECT_EQ(o.save, SaveRule::exit);
                   EXPECT_EQ(o.trace, "t.log");
                   EXPECT_EQ(o.journal, "j.txt");
                 }},
        GoodLine{"FaultsInTheOrderGivenPacingOffUnlessAsked",
                 {"--fault", "drop:2", "--fault=error0:B", "--latency", "40"},
                 [](const ParsedOptions& p) {
                   const SessionOptions& o = printer(p);
                   ASSERT_EQ(o.faults.size(), 2u);
                   EXPECT_EQ(o.faults[0].kind, Fault::Kind::drop);
                   EXPECT_EQ(o.faults[0].remaining, 2);
                   EXPECT_EQ(o.faults[1].kind, Fault::Kind::forceError0);
                   EXPECT_EQ(o.faults[1].command, 'B');
                   EXPECT_FALSE(o.pace);
                   EXPECT_EQ(o.latencyMs, 40);
                 }},
        GoodLine{"PaceAtTheGivenSpeed",
                 {"--pace", "--baud", "9600"},
                 [](const ParsedOptions& p) {
                   const SessionOptions& o = printer(p);
                   EXPECT_TRUE(o.pace);
                   EXPECT_EQ(o.latencyMs, 0);
                   EXPECT_TRUE(o.faults.empty());
                 }},
        GoodLine{"ControlClockAndHostChecks",
                 {"--control", "127.0.0.1:0", "--clock", "2025-01-31 10:00:05", "--clock-frozen",
                  "--check-host"},
                 [](const ParsedOptions& p) {
                   const SessionOptions& o = printer(p);
                   EXPECT_EQ(o.control, "127.0.0.1:0");
                   ASSERT_TRUE(o.clock.has_value());
                   EXPECT_EQ(o.clock->year, 2025);
                   EXPECT_EQ(o.clock->second, 5);
                   EXPECT_TRUE(o.clockFrozen);
                   EXPECT_TRUE(o.checkHost);
                 }},
        GoodLine{"ControlOnEveryAddressWithATokenFile",
                 {"--headless", "--listen", "0.0.0.0:7000", "--control", "0.0.0.0:7001",
                  "--control-token", "/run/secrets/krv"},
                 [](const ParsedOptions& p) {
                   EXPECT_EQ(printer(p).control, "0.0.0.0:7001");
                   EXPECT_EQ(p.controlTokenFile, "/run/secrets/krv");
                   EXPECT_TRUE(printer(p).controlToken.empty()) << "read later, not parsed";
                 }},
        GoodLine{"HealthAsksAnAddress",
                 {"health", "127.0.0.1:7001"},
                 [](const ParsedOptions& p) {
                   EXPECT_EQ(as<HealthOptions>(p).address, "127.0.0.1:7001");
                   EXPECT_TRUE(p.controlTokenFile.empty());
                 }},
        GoodLine{"HealthOfAnotherMachineWithItsToken",
                 {"health", "--control-token", "t.txt", "10.1.2.3:7001"},
                 [](const ParsedOptions& p) {
                   EXPECT_EQ(as<HealthOptions>(p).address, "10.1.2.3:7001");
                   EXPECT_EQ(p.controlTokenFile, "t.txt");
                 }},
        // Every command takes its options as the program does: a repeated
        // --fault adds, any other repeated option's last value wins.
        GoodLine{
            "ReplayRepeatsFaultsAndTakesTheLastOfTheOthers",
            {"replay", "day.trace", "--fault", "drop:1", "--fault", "error0:B", "--fault=busy:8000",
             "--timing", "recorded", "--timing", "fast", "--dir", "/srv/a", "--dir", "/srv/b"},
            [](const ParsedOptions& p) {
              const ReplayOptions& o = as<ReplayOptions>(p);
              EXPECT_EQ(o.trace, "day.trace");
              ASSERT_EQ(o.faults.size(), 3u);
              EXPECT_EQ(o.faults[1].kind, Fault::Kind::forceError0);
              EXPECT_EQ(o.faults[2].kind, Fault::Kind::busy);
              EXPECT_EQ(o.timing, ReplayTiming::fast);
              EXPECT_EQ(o.dir, "/srv/b");
            }},
        GoodLine{"ReplayOfARunningPrinterTakesTheLastPortAndSpeed",
                 {"replay", "day.trace", "--port", "/dev/ttyS0", "--baud", "9600", "--port",
                  "/dev/ttyUSB0", "--baud", "19200", "--timing=recorded"},
                 [](const ParsedOptions& p) {
                   const ReplayOptions& o = as<ReplayOptions>(p);
                   EXPECT_EQ(o.port, "/dev/ttyUSB0");
                   EXPECT_EQ(o.baud, 19200);
                   EXPECT_EQ(o.timing, ReplayTiming::recorded);
                   EXPECT_FALSE(o.dir);
                 }},
        GoodLine{
            "HealthTakesTheLastTokenFile",
            {"health", "--control-token", "a.txt", "10.1.2.3:7001", "--control-token", "b.txt"},
            [](const ParsedOptions& p) { EXPECT_EQ(p.controlTokenFile, "b.txt"); }},
        GoodLine{"ExplainOfStandardInput",
                 {"explain", "-"},
                 [](const ParsedOptions& p) { EXPECT_EQ(as<ExplainOptions>(p).trace, "-"); }},
        GoodLine{"MemoryShowOfAFolder",
                 {"memory", "show", "/srv/p1"},
                 [](const ParsedOptions& p) {
                   EXPECT_EQ(as<MemoryOptions>(p).action, MemoryOptions::Action::show);
                   EXPECT_EQ(as<MemoryOptions>(p).dir, "/srv/p1");
                 }},
        GoodLine{"MemorySetSeveralSlotsInOrder",
                 {"memory", "set", "/srv/p1", "lastInvoiceNo=9999999999", "invoiceTotals.baseG=-5"},
                 [](const ParsedOptions& p) {
                   const MemoryOptions& o = as<MemoryOptions>(p);
                   EXPECT_EQ(o.action, MemoryOptions::Action::set);
                   EXPECT_EQ(o.dir, "/srv/p1");
                   EXPECT_EQ(o.assignments, (std::vector<std::string>{"lastInvoiceNo=9999999999",
                                                                      "invoiceTotals.baseG=-5"}));
                 }},
        GoodLine{"TapWithItsDefaultFiles",
                 {"tap", "--host-port", "/tmp/t/COM97", "--printer-port", "/dev/ttyUSB0"},
                 [](const ParsedOptions& p) {
                   const TapOptions& o = as<TapOptions>(p);
                   EXPECT_EQ(o.hostPort, "/tmp/t/COM97");
                   EXPECT_EQ(o.printerPort, "/dev/ttyUSB0");
                   EXPECT_FALSE(o.dir);
                   EXPECT_EQ(o.trace, "tap-trace.txt");
                   EXPECT_EQ(o.journal, "tap-journal.txt");
                   EXPECT_EQ(o.baud, 1200);
                 }},
        GoodLine{"TapOnTcpWithAMemoryItsFilesAndTheClock",
                 {"tap", "--listen", "7000", "--printer-port", "COM3", "--dir", "/srv/p1",
                  "--trace=day.trace", "--journal", "day.txt", "--clock", "2025-01-31 10:00",
                  "--clock-frozen", "--baud", "9600", "--control-token", "t.txt"},
                 [](const ParsedOptions& p) {
                   const TapOptions& o = as<TapOptions>(p);
                   EXPECT_EQ(o.listen, "7000");
                   EXPECT_EQ(o.dir, "/srv/p1");
                   EXPECT_EQ(o.trace, "day.trace");
                   EXPECT_EQ(o.journal, "day.txt");
                   EXPECT_TRUE(o.clock && o.clockFrozen);
                   EXPECT_EQ(o.baud, 9600);
                   EXPECT_EQ(p.controlTokenFile, "t.txt");
                 }},
        GoodLine{"ADirectoryNamedLikeAnOptionAfterDir",
                 {"--dir", "--headless"},
                 [](const ParsedOptions& p) {
                   EXPECT_EQ(printer(p).dir, "--headless");
                   EXPECT_FALSE(as<RunOptions>(p).headless);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A path is a Unix socket only where the system has them.
TEST(CommandLine, ControlOnAUnixSocket) {
  std::string why;
  if (!localEndpoint("/run/krv/ctl.sock", why)) GTEST_SKIP() << why;
  const ParsedOptions parsed = parseOptions({"--control=/run/krv/ctl.sock"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(printer(parsed).control, "/run/krv/ctl.sock");
}

TEST(CommandLine, WebAndListenTakeNoSocketPath) {
  std::string why;
  if (!localEndpoint("/run/krv/ctl.sock", why)) GTEST_SKIP() << why;
  EXPECT_EQ(parseOptions({"--web", "/run/krv/web"}).error,
            "--web: takes HOST:PORT, not a socket path");
  EXPECT_EQ(parseOptions({"replay", "t", "--listen=/run/krv/host"}).error,
            "--listen: takes HOST:PORT, not a socket path");
}

struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

class BadOptions : public testing::TestWithParam<BadLine> {};

TEST_P(BadOptions, SayWhatIsWrong) {
  EXPECT_EQ(parseOptions(GetParam().args).error, GetParam().error);
}

constexpr const char* kOffLoopback =
    "--control: '0.0.0.0' is not a loopback address; this channel listens on the local machine "
    "only (another address needs --control-token FILE or KRV_CONTROL_TOKEN)";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, BadOptions,
    testing::Values(
        BadLine{
            "UnknownOption", {"--headles"}, "The following argument was not expected: --headles"},
        BadLine{"SingleDashUnknown", {"-x"}, "The following argument was not expected: -x"},
        BadLine{"StrayArgument", {"COM97"}, "The following argument was not expected: COM97"},
        BadLine{"UnknownSaveRule",
                {"--save", "always"},
                "--save: always not in {document,exit,manual}"},
        BadLine{
            "MissingValueAtTheEnd", {"--headless", "--port"}, "--port: 1 required DEVICE missing"},
        BadLine{"EmptyValue", {"--dir="}, "--dir: 1 required DIR missing"},
        BadLine{
            "ValueOnAFlag", {"--headless=yes"}, "headless was given a disallowed flag override"},
        BadLine{"BaudNotANumber",
                {"--headless", "--baud", "fast"},
                "--baud: Value fast not in range 50 to 4000000"},
        BadLine{"BaudWithTrailingText",
                {"--headless", "--baud", "9600x"},
                "--baud: Value 9600x not in range 50 to 4000000"},
        BadLine{"BaudZero",
                {"--headless", "--baud", "0"},
                "--baud: Value 0 not in range 50 to 4000000"},
        BadLine{"BaudNegative",
                {"--headless", "--baud", "-1200"},
                "--baud: Value -1200 not in range 50 to 4000000"},
        BadLine{"FaultOfUnknownKind",
                {"--fault", "explode"},
                "--fault: bad fault 'explode': unknown kind (drop, drop-every, checksum, delay, "
                "split, error0, busy)"},
        BadLine{"FaultWithABadCount",
                {"--fault=drop:0"},
                "--fault: bad fault 'drop:0': expected drop:N"},
        BadLine{"FaultWithoutValue", {"--fault"}, "--fault: 1 required FAULT missing"},
        BadLine{"PaceTakesNoValue", {"--pace=1200"}, "pace was given a disallowed flag override"},
        BadLine{
            "LatencyNegative", {"--latency", "-5"}, "--latency: Value -5 not in range 0 to 60000"},
        BadLine{"LatencyNotANumber",
                {"--latency", "1s"},
                "--latency: Value 1s not in range 0 to 60000"},
        BadLine{"ControlOffLoopback", {"--control", "0.0.0.0:5000"}, kOffLoopback},
        BadLine{"ControlWithoutPort",
                {"--control", "127.0.0.1:"},
                "--control: '127.0.0.1:' is not HOST:PORT with a port from 0 to 65535"},
        BadLine{"ClockNotADate",
                {"--clock", "2025-02-30 10:00"},
                "--clock: '2025-02-30 10:00' is not a time (YYYY-MM-DD HH:MM[:SS])"},
        BadLine{"LanguageNotOneOfTwo", {"--lang", "fr"}, "--lang: fr not in {es,en}"},
        BadLine{"PairAndPortExcludeEachOther",
                {"--headless", "--create-pair", "--port", "/dev/ttyS0"},
                "--port excludes --create-pair"},
        BadLine{"ListenReplacesTheSerialLine",
                {"--listen", "7000", "--create-pair"},
                "--create-pair excludes --listen"},
        BadLine{"TokenFileWithoutValue",
                {"--control-token"},
                "--control-token: 1 required FILE missing"},
        BadLine{"HealthWithoutAddress", {"health"}, "ADDRESS is required"},
        BadLine{"HealthWithARunOption",
                {"health", "127.0.0.1:7001", "--headless"},
                "The following argument was not expected: --headless"},
        BadLine{"APrinterOptionBeforeACommand",
                {"--dir", "/srv/p1", "replay", "day.trace"},
                "replay excludes --dir"},
        BadLine{"MemoryWithoutWhatToDo", {"memory"}, "A subcommand is required"},
        BadLine{
            "MemorySetWithoutAssignment", {"memory", "set", "/srv/p1"}, "NAME=VALUE is required"},
        BadLine{"MemoryShowWithTwoFolders",
                {"memory", "show", "/srv/p1", "/srv/p2"},
                "The following argument was not expected: /srv/p2"},
        BadLine{"ReplayOnTwoLines",
                {"replay", "t", "--port", "/dev/ttyS0", "--listen", "7000"},
                "--port excludes --listen"},
        BadLine{"ReplayFaultsAreNotARunningPrinters",
                {"replay", "t", "--listen", "7000", "--fault", "drop:1"},
                "--listen excludes --fault"},
        BadLine{"ReplayTimingByName",
                {"replay", "t", "--timing", "slow"},
                "--timing: slow not in {fast,recorded}"},
        BadLine{"TapWithoutThePrinter",
                {"tap", "--host-port", "/tmp/t/COM97"},
                "--printer-port is required"},
        BadLine{"TapWithoutTheHost",
                {"tap", "--printer-port", "COM3"},
                "Exactly 1 option from [--host-port,--listen] is required"},
        BadLine{"TapWithTwoHosts",
                {"tap", "--printer-port", "COM3", "--host-port", "COM97", "--listen", "7000"},
                "--host-port excludes --listen"},
        BadLine{"TapWithAPrinterOption",
                {"tap", "--printer-port", "COM3", "--host-port", "COM97", "--pace"},
                "The following argument was not expected: --pace"},
        BadLine{
            "TapControlOffLoopback",
            {"tap", "--printer-port", "COM3", "--host-port", "COM97", "--control", "0.0.0.0:5000"},
            kOffLoopback}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, AnyControlAddressWhenTheTokenIsInTheEnvironment) {
  const ParsedOptions parsed = parseOptions({"--control", "0.0.0.0:7001"}, true);
  EXPECT_EQ(parsed.error, "");
}

TEST(CommandLine, HelpListsTheCommandsAndEveryOptionOnce) {
  const std::string help = usageText();
  for (const char* option : {"  --control-token FILE", "  --listen HOST:PORT", "  --headless  ",
                             "  --help  ", "  --version  "}) {
    const auto at = help.find(option);
    ASSERT_NE(at, std::string::npos) << option;
    EXPECT_EQ(help.find(option, at + 1), std::string::npos) << option;
  }
  EXPECT_EQ(help.find("-h,"), std::string::npos) << "--help alone stands for both";
  EXPECT_EQ(help.find("Excludes"), std::string::npos) << "the options' rules are not listed";
  EXPECT_NE(help.find("krvsim health ADDRESS"), std::string::npos);
  EXPECT_NE(help.find("krvsim memory set DIR NAME=VALUE"), std::string::npos);
  EXPECT_NE(help.find("krvsim tap --host-port DEVICE --printer-port DEVICE"), std::string::npos);
}

// The token comes from its file, else the environment; it is never quoted
// back in a message.
struct TokenCase {
  const char* name;
  const char* fileText;  // null: no --control-token
  const char* environment;
  const char* token;  // what is kept
  const char* error;
};

class ControlToken : public testing::TestWithParam<TokenCase> {};

TEST_P(ControlToken, IsReadAndChecked) {
  const TokenCase& c = GetParam();
  std::filesystem::path given;
  const auto file = std::filesystem::temp_directory_path() / ("krv-token-" + std::string(c.name));
  if (c.fileText) {
    std::ofstream(file, std::ios::binary) << c.fileText;
    given = file;
  }
  std::string token;
  std::string error = loadControlToken(given, c.environment, token);
  std::filesystem::remove(file);
  if (c.fileText) {
    const std::string path = file.string();
    if (const auto at = error.find(path); at != std::string::npos)
      error.replace(at, path.size(), "F");
  }
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(token, c.token);
  if (c.fileText && *c.fileText) {
    EXPECT_EQ(error.find(c.fileText), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ControlToken,
    testing::Values(TokenCase{"NoneGiven", nullptr, nullptr, "", ""},
                    TokenCase{"FromTheFileWithoutItsLineEnd", "0123456789abcdefXYZ\r\n", nullptr,
                              "0123456789abcdefXYZ", ""},
                    TokenCase{"TheFileWinsOverTheEnvironment", "file-token-0123456789",
                              "env-token-0123456789", "file-token-0123456789", ""},
                    TokenCase{"FromTheEnvironment", nullptr, " env-token-0123456789\n",
                              "env-token-0123456789", ""},
                    TokenCase{"TooShort", "Xy9-q", nullptr, "",
                              "the token in --control-token F is shorter than 16 characters"},
                    TokenCase{"EmptyVariable", nullptr, "", "",
                              "the token in KRV_CONTROL_TOKEN is shorter than 16 characters"},
                    TokenCase{"TwoLines", "0123456789abcdef\nsecond-line-here", nullptr, "",
                              "the token in --control-token F is more than one line"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, AMissingTokenFileIsNamed) {
  std::string token;
  EXPECT_EQ(loadControlToken("/nonexistent/krv-token", "env-token-0123456789", token),
            "cannot read --control-token /nonexistent/krv-token");
  EXPECT_EQ(token, "");
}

TEST(TrafficLog, VersionFirstThenOneLinePerReadWriteAndEventWithTimeHexAndText) {
  std::string log;
  long long now = 0;
  TrafficLog traffic([&log](std::string_view line) { log += line; }, [&now] { return now; },
                     "2024-03-15 14:32:07");

  now = 7;
  traffic.received(
      std::string("\x02!{\x1c\x03"
                  "0000",
                  9));
  traffic.journal("Feliz año nuevo");
  now = 1234567;
  traffic.sent("\x12\x12");
  traffic.received("");
  traffic.fault("*** FALLA SIMULADA: sin respuesta ***");

  // Lines end as the system's text files do.
  EXPECT_EQ(log,
            withTextFileLineEnds("# krvsim trace 2\n"
                                 "# clock 2024-03-15 14:32:07\n"
                                 "7 RX 02 21 7B 1C 03 30 30 30 30 | [STX][33][123][FS][ETX]0000\n"
                                 "7 JOURNAL Feliz año nuevo\n"
                                 "1234567 TX 12 12 | [18][18]\n"
                                 "1234567 RX  | \n"
                                 "1234567 FAULT *** FALLA SIMULADA: sin respuesta ***\n"));
}

TEST(JournalCopy, FileGetsUtf8LinesBeforeThePaper) {
  struct Paper : JournalSink {
    void printLine(std::string_view line) override {
      lines.emplace_back(line);
      fileWhenPrinted.push_back(*file);
    }
    std::string* file = nullptr;
    std::vector<std::string> lines;
    std::vector<std::string> fileWhenPrinted;
  } paper;
  std::string file;
  paper.file = &file;
  JournalCopy copy(paper, [&file](std::string_view text) { file += text; });
  copy.printLine("caf\xe9 \x80 1");
  copy.printLine("a\nb");
  EXPECT_EQ(file, withTextFileLineEnds("café € 1\na\u240ab\n"));
  EXPECT_EQ(paper.lines, (std::vector<std::string>{"caf\xe9 \x80 1", "a\nb"}));
  EXPECT_EQ(paper.fileWhenPrinted[0], withTextFileLineEnds("café € 1\n"));

  JournalCopy noFile(paper, {});
  noFile.printLine("x");
  EXPECT_EQ(paper.lines.back(), "x");
}

TEST(Windows1252, JournalLinesAreUtf8OneOutputLinePerJournalLine) {
  EXPECT_EQ(journalLineToUtf8("Pi\xf1"
                              "a \x80 5"),
            "Piña € 5");
  EXPECT_EQ(journalLineToUtf8(""), "");
  // A host may put CR LF in a description; it shows as pictures.
  EXPECT_EQ(journalLineToUtf8("a\r\nb"), "a\u240d\u240ab");
  EXPECT_EQ(journalLineToUtf8(std::string("\x00\x7f\x81\xad", 4)), "\u2400\u2421\ufffd\u2010");
}

TEST(Windows1252, MessagesKeepUtf8AndConvertWindows1252) {
  EXPECT_EQ(messageToUtf8("saved /tmp/año/memoria.pf"), "saved /tmp/año/memoria.pf");
  EXPECT_EQ(messageToUtf8("'Pi\xf1"
                          "a' is not a valid integer value."),
            "'Piña' is not a valid integer value.");
  // A cut or overlong UTF-8 sequence is not UTF-8.
  EXPECT_EQ(messageToUtf8("\xc3"), "Ã");
  EXPECT_EQ(messageToUtf8("\xc0\xaf"), "À¯");
}

// What a byte stands for, and how the paper shows it.
struct CodePageCase {
  const char* name;
  unsigned char byte;
  char16_t plain;
  char16_t shown;
};

class CodePage : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePage, ByteAsCharacterAndOnPaper) {
  EXPECT_EQ(windows1252Char(GetParam().byte), GetParam().plain);
  EXPECT_EQ(windows1252Shown(GetParam().byte), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Windows1252, CodePage,
    testing::Values(CodePageCase{"Ascii", 'P', u'P', u'P'},
                    CodePageCase{"LatinOneHalf", 0xF1, u'\u00f1', u'\u00f1'},
                    CodePageCase{"EuroWhereLatinOneHasAControl", 0x80, u'\u20ac', u'\u20ac'},
                    CodePageCase{"CaronLetter", 0x8A, u'\u0160', u'\u0160'},
                    CodePageCase{"YDiaeresis", 0x9F, u'\u0178', u'\u0178'},
                    CodePageCase{"Ellipsis", 0x85, u'\u2026', u'\u2026'},
                    CodePageCase{"FrameStartAsItsPicture", 0x02, u'\u0002', u'\u2402'},
                    CodePageCase{"FieldSeparatorAsItsPicture", 0x1C, u'\u001c', u'\u241c'},
                    CodePageCase{"NulAsItsPicture", 0x00, u'\u0000', u'\u2400'},
                    CodePageCase{"DelAsItsPicture", 0x7F, u'\u007f', u'\u2421'},
                    CodePageCase{"UnassignedAsReplacement", 0x81, u'\u0081', u'\ufffd'},
                    CodePageCase{"OtherUnassigned", 0x9D, u'\u009d', u'\ufffd'},
                    CodePageCase{"SoftHyphenStaysVisible", 0xAD, u'\u00ad', u'\u2010'}),
    [](const testing::TestParamInfo<CodePageCase>& info) { return std::string(info.param.name); });

TEST(Windows1252, EveryByteShowsAsAVisibleCharacter) {
  for (int b = 0; b < 256; ++b) {
    const char16_t c = windows1252Shown(static_cast<unsigned char>(b));
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    EXPECT_FALSE(control || c == 0xAD) << b;
  }
}

TEST(Windows1252, EveryByteRoundTripsThroughUtf8) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(utf8ToWindows1252(messageToUtf8(byte)), byte) << b;
  }
  EXPECT_EQ(utf8ToWindows1252("日"), "?");
}

}  // namespace
