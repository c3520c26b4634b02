#include "link/trace_format.h"

#include <gtest/gtest.h>

#include <string>

#include "journal/clock.h"

namespace krv {
namespace {

using Kind = TraceEntry::Kind;

TEST(TraceFormatTest, ReadsThisVersionWithHeaderAndEveryWord) {
  const TraceReading r = readTrace(
      "# krvsim trace 2\r\n"
      "# clock 2024-03-15 14:32:07\r\n"
      "7 RX 02 21 7B 1C 03 30 30 42 44 | [STX][33][123][FS][ETX]00BD\r\n"
      "8 JOURNAL ========= APERTURA GAVETA ==============\r\n"
      "8 JOURNAL \r\n"
      "9 TX 12 | [18]\r\n"
      "\r\n"
      "# a comment after the header\r\n"
      "10 FAULT *** FALLA SIMULADA: sin respuesta ***\r\n"
      "11 CHECK caracteres de control 0000, se esperaban 00BD\r\n"
      "12 SHADOW_DIFF a word of a later writer\r\n");
  ASSERT_TRUE(r.ok()) << r.errorLine << ": " << r.error;
  EXPECT_EQ(r.trace.version, 2);
  EXPECT_EQ(r.trace.header, (std::map<std::string, std::string>{{"clock", "2024-03-15 14:32:07"}}));
  ASSERT_EQ(r.trace.entries.size(), 7u);
  const auto& e = r.trace.entries;
  EXPECT_EQ(e[0].kind, Kind::fromHost);
  EXPECT_EQ(e[0].ms, 7);
  EXPECT_EQ(e[0].data,
            "\x02!{\x1c\x03"
            "00BD");
  EXPECT_EQ(e[0].line, 3u);
  EXPECT_EQ(e[1].kind, Kind::journal);
  EXPECT_EQ(e[1].data, "========= APERTURA GAVETA ==============");
  EXPECT_EQ(e[2].data, "");  // a blank line on the paper
  EXPECT_EQ(e[3].kind, Kind::toHost);
  EXPECT_EQ(e[3].data, "\x12");
  EXPECT_EQ(e[4].kind, Kind::fault);
  EXPECT_EQ(e[5].kind, Kind::check);
  EXPECT_EQ(e[6].kind, Kind::note);
  EXPECT_EQ(e[6].word, "SHADOW_DIFF");
  EXPECT_EQ(e[6].line, 11u);
}

// The format written before it had a version, as older krvsim wrote it.
TEST(TraceFormatTest, ReadsTheUnversionedFirstVersion) {
  const TraceReading r = readTrace(
      "1021 RX 02 21 7B 1C 03 30 30 30 30 | [STX][33][123][FS][ETX]0000\n"
      "1022 FAULT *** FALLA SIMULADA: sin respuesta ***\n"
      "1234567 RX  | \n"
      "1234568 TX 02 21 7B 1C 30 30 38 30 1C 30 36 30 30 03 30 32 36 37 | "
      "[STX][33][123][FS]0080[FS]0600[ETX]0267\n");
  ASSERT_TRUE(r.ok()) << r.errorLine << ": " << r.error;
  EXPECT_EQ(r.trace.version, 1);
  ASSERT_EQ(r.trace.entries.size(), 4u);
  EXPECT_EQ(r.trace.entries[1].kind, Kind::fault);
  EXPECT_EQ(r.trace.entries[2].data, "");
  EXPECT_EQ(r.trace.entries[3].data,
            "\x02!{\x1c"
            "0080\x1c"
            "0600\x03"
            "0267");
  EXPECT_TRUE(readTrace("").ok());  // a run with no traffic
}

TEST(TraceFormatTest, WhatIsWrittenReadsBackByteForByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string text = traceFirstLine() + "\n" +
                           traceHeaderLine("clock", "2024-03-15 14:32:07") + "\n" +
                           traceHeaderLine("shop", "x y") + "\n" + traceBytesLine(5, "TX", all) +
                           "\n" + traceNoteLine(6, "JOURNAL", "Feliz año nuevo") + "\n";
  const TraceReading r = readTrace(text);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.trace.entries.size(), 2u);
  EXPECT_EQ(r.trace.entries[0].data, all);
  EXPECT_EQ(r.trace.entries[1].data, "Feliz año nuevo");
  EXPECT_EQ(r.trace.header.at("clock"), "2024-03-15 14:32:07");
  EXPECT_EQ(r.trace.header.at("shop"), "x y");
}

struct BadTrace {
  const char* name;
  std::string text;
  std::size_t line;
  const char* error;
};

class BadTraceTest : public ::testing::TestWithParam<BadTrace> {};

TEST_P(BadTraceTest, StopsAtTheLineWithWhy) {
  const TraceReading r =
      readTrace(GetParam().text, [](std::string_view v) { return parseLocalTime(v).has_value(); });
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.errorLine, GetParam().line);
  EXPECT_EQ(r.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, BadTraceTest,
    ::testing::Values(
        BadTrace{"NotHex", "# krvsim trace 2\n1 RX 02 2G | x\n", 2, "'2G' is not a byte in hex"},
        BadTrace{"HalfAByte", "1 RX 02 2 | x\n", 1, "'2' is not a byte in hex"},
        BadTrace{"BytesRunTogether", "1 TX 0221 | x\n", 1, "'022' is not a byte in hex"},
        BadTrace{"NoMilliseconds", "# krvsim trace 2\n\nRX 02 | [STX]\n", 3,
                 "'RX 02 | [STX]' does not start with the milliseconds"},
        BadTrace{"OnlyMilliseconds", "12\n", 1, "nothing after the milliseconds"},
        BadTrace{"SmallLetters", "1 rx 02\n", 1,
                 "'rx' is not a word of the trace (RX, TX, FAULT, ...)"},
        BadTrace{"NewerVersion", "# krvsim trace 3\n1 RX 02\n", 1,
                 "trace version 3 is not one this krvsim reads (1 to 2)"},
        BadTrace{"NoVersion", "# krvsim trace two\n", 1, "'two' is not a trace version"},
        BadTrace{"HashInFirstVersion", "1 RX 02\n# clock now\n", 2,
                 "a trace of the first version has no '#' lines"},
        // Bytes that are no text are shown by their codes, never raw.
        BadTrace{"Binary", std::string("\x00\xff\x1b[2J\n", 7), 1,
                 "'[0][255][27][2J' does not start with the milliseconds"},
        BadTrace{"HugeMilliseconds", "1234567890123456789 RX 02\n", 1,
                 "'1234567890123456789 RX 02' does not start with the milliseconds"},
        // A writer ends every line it finishes: a last line without its end
        // was cut (a full disk), whatever it would read as.
        BadTrace{"CutInTheHex", "# krvsim trace 2\n1 RX 02 21 7B 1C\n2 TX 02 2", 3,
                 "the trace is cut short in this line (it has no line end)"},
        BadTrace{"CutBeforeTheText", "1 RX 02 21 7B 1C 03 30 30 42 44", 1,
                 "the trace is cut short in this line (it has no line end)"},
        BadTrace{"CutInAWord", "# krvsim trace 2\n1 JOURNAL Cafe\n2 R", 3,
                 "the trace is cut short in this line (it has no line end)"},
        BadTrace{"CutInAJournalLine", "# krvsim trace 2\n1 JOURNAL TOTAL B", 2,
                 "the trace is cut short in this line (it has no line end)"},
        BadTrace{"CutBetweenCarriageReturnAndLineFeed", "1 RX 02 | [STX]\r", 1,
                 "the trace is cut short in this line (it has no line end)"},
        BadTrace{"ClockThatIsNoTime", "# krvsim trace 2\n# clock yesterday\n1 RX 02\n", 2,
                 "'yesterday' is not a time for the clock (YYYY-MM-DD HH:MM[:SS])"},
        BadTrace{"ClockOffTheCalendar", "# krvsim trace 2\n# clock 2024-02-30 10:00:00\n", 2,
                 "'2024-02-30 10:00:00' is not a time for the clock (YYYY-MM-DD HH:MM[:SS])"},
        BadTrace{"ClockWithoutAValue", "# krvsim trace 2\n#clock\n", 2,
                 "'' is not a time for the clock (YYYY-MM-DD HH:MM[:SS])"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace krv
