// Memory files as editors, other systems and broken disks leave them, beyond
// the basic cases of the unit tests: long lines that are still numbers, line
// ends of other systems, a byte-order mark, NUL bytes, a last line without
// its end. Each loads what it can and stops at the line it cannot read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/memory_file.h"
#include "platform/file_memory_store.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

// 68 lines "0" joined by `eol`, line 3 (lastInvoiceNo) replaced by `line3`.
std::string file(const std::string& line3, const std::string& eol = "\r\n") {
  std::string out;
  for (int n = 1; n <= 68; ++n) out += (n == 3 ? line3 : "0") + eol;
  return out;
}

struct BadFileCase {
  const char* name;
  std::string content;
  bool loads;
  std::int64_t lastInvoice;  // counters[0], line 3, afterwards
  std::int64_t firstSlot;    // docTotals[0], line 1, afterwards
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
  *os << c.name;
}

class BadMemoryFileTest : public ::testing::TestWithParam<BadFileCase> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("krv-badmem-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(BadMemoryFileTest, LoadsWhatItCanAndNeverMore) {
  const BadFileCase& c = GetParam();
  const fs::path path = dir / "memoria.pf";
  std::ofstream(path, std::ios::binary) << c.content;
  FiscalMemory s;
  s.docTotals[0] = -1;  // shows whether line 1 was read
  bool loaded = true;
  try {
    if (const auto text = FileMemoryStore(path).read()) parseFiscalMemory(*text, "memoria.pf", s);
  } catch (const std::runtime_error&) {
    loaded = false;
  }
  EXPECT_EQ(loaded, c.loads);
  EXPECT_EQ(s.counters[CounterSlot::lastInvoiceNo], c.lastInvoice);
  EXPECT_EQ(s.docTotals[0], c.firstSlot);
}

const std::string kMillionBlanks(1000000, ' ');
const std::string kMillionZeros(1000000, '0');

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMemoryFileTest,
    ::testing::Values(
        BadFileCase{"MillionLeadingBlanks", file(kMillionBlanks + "42"), true, 42, 0},
        BadFileCase{"MillionLeadingZeros", file(kMillionZeros + "42"), true, 42, 0},
        BadFileCase{"MillionDigits", file("1" + kMillionZeros), false, 0, 0},
        BadFileCase{"MixedLineEnds", file("42", "\n").replace(0, 2, "0\r\n"), true, 42, 0},
        BadFileCase{"LastLineWithoutEnd", file("42").substr(0, file("42").size() - 2), true, 42, 0},
        // Classic Mac line ends: the whole file is one line, so line 1 stops.
        BadFileCase{"CrOnly", file("42", "\r"), false, 0, -1},
        // Only one CR is a line end's; a second is part of the text.
        BadFileCase{"CrCrLf", file("42", "\r\r\n"), false, 0, -1},
        BadFileCase{"ByteOrderMark", "\xEF\xBB\xBF" + file("42"), false, 0, -1},
        // Past the 68 lines: every slot is read, but the file is not whole.
        BadFileCase{"BlankLinesAfter68", file("42") + "\r\n\n", true, 42, 0},
        BadFileCase{"NulInLine",
                    file(std::string("4\0"
                                     "2",
                                     3)),
                    false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A line of 100 MB after the 68: every slot is read, and the message names
// the line without quoting it whole.
TEST_F(BadMemoryFileTest, AHundredMegabyteLineAfterThe68IsNamedNotLoaded) {
  const fs::path path = dir / "memoria.pf";
  {
    std::ofstream out(path, std::ios::binary);
    out << file("42");
    const std::string megabyte(1024 * 1024, '9');
    for (int i = 0; i < 100; ++i) out << megabyte;
  }
  FiscalMemory s;
  std::string error;
  try {
    if (const auto text = FileMemoryStore(path).read()) parseFiscalMemory(*text, "memoria.pf", s);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "memoria.pf line 69: '" + std::string(40, '9') +
                       "... (104857600 characters)' comes after the 68 lines of the fiscal memory "
                       "and was not read.");
  EXPECT_EQ(s.counters[CounterSlot::lastInvoiceNo], 42);
}

}  // namespace
}  // namespace krv
