#include "engine/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "text/memory_words.h"

namespace krv {
namespace {

// 68 lines, "0" each, with line `n` (from 1) replaced.
std::string lines(std::initializer_list<std::pair<int, std::string>> replace,
                  const std::string& eol = "\r\n", int count = 68) {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    std::string v = "0";
    for (const auto& [line, text] : replace) {
      if (line == n) v = text;
    }
    out += v + eol;
  }
  return out;
}

std::string loadError(std::string_view text, FiscalMemory& s) {
  try {
    parseFiscalMemory(text, "memoria.pf", s);
  } catch (const MemoryDamaged& e) {
    return damageText(Language::english, e.damage());
  }
  return "";
}

TEST(MemoryFileTest, RoundTripKeepsEverySlotIncludingBeyond32Bits) {
  FiscalMemory saved;
  std::mt19937_64 rng(7);
  // Amounts below 2^59, so that nine of them add up within 64 bits; the
  // IGTF is never negative and has a base; the numbers have ten digits.
  for (Totals* t : {&saved.docTotals, &saved.invoiceTotals, &saved.creditTotals}) {
    for (auto& v : *t) v = static_cast<std::int64_t>(rng()) >> 5;
    (*t)[TotalSlot::igtf] = static_cast<std::int64_t>(rng() >> 11);
  }
  for (auto& v : saved.counters) v = static_cast<std::int64_t>(rng());
  for (const CounterSlot c :
       {CounterSlot::lastInvoiceNo, CounterSlot::lastCreditNoteNo, CounterSlot::lastNonFiscalNo,
        CounterSlot::paymentCount, CounterSlot::zReportNo}) {
    saved.counters[c] = static_cast<std::int64_t>(rng() % 10'000'000'000);
  }
  saved.counters[CounterSlot::docState] = 4;
  saved.invoiceTotals[TotalSlot::baseG] = 2147483648;  // a day above 21,474,836.47 Bs
  saved.creditTotals[TotalSlot::taxG] = -2147483649;
  saved.counters[CounterSlot::lastInvoiceNo] = 9999999999;
  saved.counters[CounterSlot::lastInvoiceDate] = INT64_MAX;
  saved.docTotals[9] = INT64_MIN;  // slots the sums leave out take any value
  const std::string text = serializeFiscalMemory(saved);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 68);
  EXPECT_NE(text.find("2147483648\r\n"), std::string::npos);

  FiscalMemory loaded;
  parseFiscalMemory(text, "memoria.pf", loaded);
  EXPECT_EQ(loaded.docTotals, saved.docTotals);
  EXPECT_EQ(loaded.invoiceTotals, saved.invoiceTotals);
  EXPECT_EQ(loaded.counters, saved.counters);
  EXPECT_EQ(loaded.creditTotals, saved.creditTotals);
}

TEST(MemoryFileTest, LayoutIsSlotBySlot) {
  FiscalMemory s;
  s.counters[CounterSlot::lastInvoiceNo] = 12;
  s.counters[CounterSlot::zReportNo] = 5;
  s.counters[CounterSlot::docState] = 1;
  s.creditTotals[TotalSlot::exempt] = -3;
  EXPECT_EQ(serializeFiscalMemory(s), lines({{3, "12"}, {4, "-3"}, {23, "5"}, {31, "1"}}));
}

struct LoadCase {
  const char* name;
  std::string content;
  std::string error;         // empty: loads
  int slotsLoaded;           // file lines read into slots before the stop
  std::int64_t lastInvoice;  // counters[0] afterwards (line 3)
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, LoadsWhatItCanAndNamesTheLineThatStops) {
  FiscalMemory s;
  EXPECT_EQ(loadError(GetParam().content, s), GetParam().error);
  EXPECT_EQ(s.counters[CounterSlot::lastInvoiceNo], GetParam().lastInvoice);
}

std::string bigLine() {
  return std::string(1000000, '7');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    ::testing::Values(
        LoadCase{"CrLf", lines({{3, "42"}}), "", 68, 42},
        LoadCase{"Lf", lines({{3, "42"}}, "\n"), "", 68, 42},
        LoadCase{"LeadingBlank", lines({{3, " 42"}}), "", 68, 42},
        LoadCase{"Hex", lines({{3, "$2A"}}), "", 68, 42},
        LoadCase{"A69thLine", lines({{3, "9"}, {69, "junk"}}, "\r\n", 70),
                 "memoria.pf line 69: 'junk' comes after the 68 lines of the fiscal memory and was "
                 "not read.",
                 68, 9},
        LoadCase{"ANumberAfterBlankLines", lines({{3, "9"}}) + "\r\n \r\n7",
                 "memoria.pf line 71: '7' comes after the 68 lines of the fiscal memory and was "
                 "not read.",
                 68, 9},
        LoadCase{"BlankLinesAfter68", lines({{3, "9"}}) + "\r\n\r\n \t\r\n", "", 68, 9},
        LoadCase{"ALongLineAfter68", lines({{3, "9"}}) + std::string(5000, '7'),
                 "memoria.pf line 69: '" + std::string(40, '7') +
                     "... (5000 characters)' comes after the 68 lines of the fiscal memory and "
                     "was not read.",
                 68, 9},
        LoadCase{"TrailingBlank", lines({{3, "42"}, {5, "42 "}}), "", 68, 42},
        LoadCase{"BlanksOnlyLine", lines({{3, "8"}, {10, " \t "}}),
                 "memoria.pf line 10: ' \\x09 ' is not a valid integer value.", 9, 8},
        LoadCase{"EmptyLine", lines({{3, "8"}, {10, ""}}),
                 "memoria.pf line 10: '' is not a valid integer value.", 9, 8},
        LoadCase{"Truncated", "0\r\n0\r\n5\r\n",
                 "memoria.pf line 4: the file ends after 3 of 68 lines.", 3, 5},
        LoadCase{"Empty", "", "memoria.pf is empty: no fiscal memory was read.", 0, 0},
        LoadCase{"Garbage", "\xff\x01z\\z\r\n",
                 "memoria.pf line 1: '\\xFF\\x01z\\x5Cz' is not a valid integer value.", 0, 0},
        LoadCase{"LongLine", "0\r\n0\r\n3\r\n" + std::string(5000, '7') + "\r\n",
                 "memoria.pf line 4: '" + std::string(40, '7') +
                     "... (5000 characters)' is not a valid integer value.",
                 3, 3},
        // Nothing of it is read: 68 lines fit in a few KB.
        LoadCase{"OverTheLimit", lines({{3, "5"}}) + bigLine(),
                 "memoria.pf is too large: 1000204 bytes, where a fiscal memory takes at most 64 "
                 "KiB; nothing was read.",
                 0, 0},
        LoadCase{"BeyondInt64", lines({{3, "9223372036854775808"}}),
                 "memoria.pf line 3: '9223372036854775808' is not a valid integer value.", 2, 0},
        // What no printer holds stops the load at its line, as a line that
        // is not a number does: a status never shows what a load refuses.
        LoadCase{"WidestNumber", lines({{3, "9999999999"}}), "", 68, 9999999999},
        LoadCase{"NumberBeyondTenDigits", lines({{3, "10000000000"}}),
                 "memoria.pf line 3: 10000000000 is out of range for counters.lastInvoiceNo (0 to "
                 "9999999999).",
                 2, 0},
        LoadCase{"NegativeCount", lines({{3, "7"}, {15, "-1"}}),
                 "memoria.pf line 15: -1 is out of range for counters.paymentCount (0 to "
                 "9999999999).",
                 14, 7},
        LoadCase{"DocStateNoPrinterHas", lines({{3, "7"}, {31, "5"}}),
                 "memoria.pf line 31: 5 is out of range for counters.docState (0 to 4).", 30, 7},
        LoadCase{"NegativeIgtf", lines({{3, "7"}, {34, "-1"}}),
                 "memoria.pf line 34: -1 is out of range for invoiceTotals.igtf (0 to "
                 "9223372036854775807).",
                 33, 7},
        LoadCase{"TotalsAtTheTop", lines({{2, "9223372036854775807"}, {6, "-1"}, {22, "1"}}), "",
                 68, 0},
        LoadCase{"TotalsBeyond64Bits",
                 lines({{3, "7"}, {2, "9223372036854775807"}, {6, "1"}, {34, "0"}}),
                 "memoria.pf line 34: the totals of invoiceTotals leave the signed 64-bit range.",
                 33, 7},
        LoadCase{"IgtfWithoutABase", lines({{3, "7"}, {36, "9223372036854775807"}}),
                 "memoria.pf line 36: the totals of creditTotals leave the signed 64-bit range.",
                 35, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// What editors write is read as its numbers, and what differs from how a
// save writes the file is told, so the first save can say it changed it.
struct FormCase {
  const char* name;
  std::string content;
  const char* form;  // formText(); "" when written as a save writes it
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

std::string utf16(std::string_view ascii, bool littleEndian) {
  std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : ascii) {
    out += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

class FormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormTest, ReadsTheNumbersAndTellsTheForm) {
  FiscalMemory m;
  MemoryTextForm form;
  parseFiscalMemory(GetParam().content, "memoria.pf", m, &form);
  EXPECT_EQ(m.counters[CounterSlot::lastInvoiceNo], 42);
  EXPECT_EQ(m.creditTotals[TotalSlot::exempt], -7);  // line 4
  EXPECT_EQ(formText(Language::english, form), GetParam().form);
  EXPECT_EQ(form.asSaved(), std::string(GetParam().form).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormTest,
    ::testing::Values(
        FormCase{"AsSaved", lines({{3, "42"}, {4, "-7"}}), ""},
        FormCase{"NotepadUtf8WithBom", "\xEF\xBB\xBF" + lines({{3, "42"}, {4, "-7"}}),
                 "UTF-8 with a byte order mark"},
        FormCase{"NotepadUnicode", utf16(lines({{3, "42"}, {4, "-7"}}), true), "UTF-16 LE"},
        FormCase{"Utf16BigEndian", utf16(lines({{3, "42"}, {4, "-7"}}), false), "UTF-16 BE"},
        FormCase{"LfEnds", lines({{3, "42"}, {4, "-7"}}, "\n"), "LF line ends"},
        FormCase{"OldMacCrEnds", lines({{3, "42"}, {4, "-7"}}, "\r"), "CR line ends"},
        FormCase{"BlankPadded", lines({{3, "  42\t"}, {4, "    -7"}}), "blanks around numbers"},
        FormCase{"AllAtOnce", "\xEF\xBB\xBF" + lines({{3, " 42 "}, {4, "-7"}}, "\n"),
                 "UTF-8 with a byte order mark, LF line ends, blanks around numbers"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text that is still not numbers, whatever its encoding, is damage named
// by its line.
TEST(MemoryFileTest, Utf16ThatIsNotNumbersIsDamage) {
  FiscalMemory s;
  EXPECT_EQ(loadError(utf16("0\r\n0\r\nabc\r\n", true), s),
            "memoria.pf line 3: 'abc' is not a valid integer value.");
  EXPECT_EQ(loadError(std::string("\xFF\xFE") + "4\x01\r\0\n\0", s),
            "memoria.pf line 1: '\\xC4\\xB4' is not a valid integer value.");
}

TEST(MemoryFileTest, BadLineKeepsTheSlotsBeforeIt) {
  FiscalMemory s;
  EXPECT_EQ(loadError(lines({{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "x"}, {6, "6"}}), s),
            "memoria.pf line 5: 'x' is not a valid integer value.");
  EXPECT_EQ(s.docTotals[0], 1);
  EXPECT_EQ(s.invoiceTotals[0], 2);
  EXPECT_EQ(s.counters[0], 3);
  EXPECT_EQ(s.creditTotals[0], 4);
  EXPECT_EQ(s.invoiceTotals[1], 0);
}

}  // namespace
}  // namespace krv
