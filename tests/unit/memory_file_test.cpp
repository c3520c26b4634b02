#include "engine/memory_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace krv {
namespace {

namespace fs = std::filesystem;

class MemoryFileTest : public ::testing::Test {
 public:
  // 68 lines, "0" each, with line `n` (from 1) replaced.
  static std::string lines(std::initializer_list<std::pair<int, std::string>> replace,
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

 protected:
  void SetUp() override {
    // Parameterised test names hold '/', so a counter names the folder.
    static int serial = 0;
    dir = fs::temp_directory_path() /
          ("krv-mem-" + std::to_string(processTag()) + "-" + std::to_string(++serial));
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "memoria.pf";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  // Tells runs of this program apart, so parallel runs never share a folder.
  static long long processTag() {
    static const long long tag = std::chrono::steady_clock::now().time_since_epoch().count();
    return tag;
  }
  // Root, and Windows, write into a read-only folder regardless.
  bool readOnlyFolderRefusesWrites() const {
    const fs::path probe = dir / "probe";
    std::ofstream(probe) << "x";
    const bool refused = !fs::exists(probe);
    fs::remove(probe);
    return refused;
  }
  void writeFile(const std::string& content) { std::ofstream(file, std::ios::binary) << content; }
  std::string readFile() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string loadError(EngineState& s) {
    try {
      loadFiscalMemory(s, file);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  fs::path dir, file;
};

TEST_F(MemoryFileTest, RoundTripKeepsEverySlotIncludingBeyond32Bits) {
  EngineState saved;
  std::mt19937_64 rng(7);
  for (Table* t : {&saved.docTotals, &saved.invoiceTotals, &saved.counters, &saved.creditTotals}) {
    for (auto& v : *t) v = static_cast<std::int64_t>(rng());
  }
  saved.invoiceTotals[baseG] = 2147483648;  // a day above 21,474,836.47 Bs
  saved.creditTotals[taxG] = -2147483649;
  saved.counters[lastInvoiceNo] = INT64_MAX;
  saved.docTotals[exempt] = INT64_MIN;
  saveFiscalMemory(saved, file);

  const std::string text = readFile();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 68);
  EXPECT_NE(text.find("2147483648\r\n"), std::string::npos);

  EngineState loaded;
  loadFiscalMemory(loaded, file);
  EXPECT_EQ(loaded.docTotals, saved.docTotals);
  EXPECT_EQ(loaded.invoiceTotals, saved.invoiceTotals);
  EXPECT_EQ(loaded.counters, saved.counters);
  EXPECT_EQ(loaded.creditTotals, saved.creditTotals);
}

TEST_F(MemoryFileTest, LayoutIsSlotBySlot) {
  EngineState s;
  s.counters[lastInvoiceNo] = 12;
  s.counters[zReportNo] = 5;
  s.counters[docState] = 1;
  s.creditTotals[exempt] = -3;
  saveFiscalMemory(s, file);
  EXPECT_EQ(readFile(), lines({{3, "12"}, {4, "-3"}, {23, "5"}, {31, "1"}}));
}

TEST_F(MemoryFileTest, MissingFileLeavesZerosAndCreatesNothing) {
  EngineState s;
  loadFiscalMemory(s, file);
  EXPECT_EQ(s.counters, Table{});
  EXPECT_FALSE(fs::exists(file));
}

struct LoadCase {
  const char* name;
  std::string content;
  std::string error;         // empty: loads
  int slotsLoaded;           // file lines read into slots before the stop
  std::int64_t lastInvoice;  // counters[0] afterwards (line 3)
};

class LoadTest : public MemoryFileTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, LoadsWhatItCanAndNamesTheLineThatStops) {
  writeFile(GetParam().content);
  EngineState s;
  EXPECT_EQ(loadError(s), GetParam().error);
  EXPECT_EQ(s.counters[lastInvoiceNo], GetParam().lastInvoice);
  // The stream is closed whatever happened: a save can replace the file.
  EXPECT_NO_THROW(saveFiscalMemory(s, file));
}

std::string bigLine() {
  return std::string(1000000, '7');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    ::testing::Values(
        LoadCase{"CrLf", MemoryFileTest::lines({{3, "42"}}), "", 68, 42},
        LoadCase{"Lf", MemoryFileTest::lines({{3, "42"}}, "\n"), "", 68, 42},
        LoadCase{"LeadingBlank", MemoryFileTest::lines({{3, " 42"}}), "", 68, 42},
        LoadCase{"Hex", MemoryFileTest::lines({{3, "$2A"}}), "", 68, 42},
        LoadCase{"MoreThan68Lines", MemoryFileTest::lines({{3, "9"}, {69, "junk"}}, "\r\n", 70), "",
                 68, 9},
        LoadCase{"TrailingBlank", MemoryFileTest::lines({{3, "42"}, {5, "42 "}}),
                 "memoria.pf line 5: '42 ' is not a valid integer value.", 4, 42},
        LoadCase{"EmptyLine", MemoryFileTest::lines({{3, "8"}, {10, ""}}),
                 "memoria.pf line 10: '' is not a valid integer value.", 9, 8},
        LoadCase{"Truncated", "0\r\n0\r\n5\r\n",
                 "memoria.pf line 4: the file ends after 3 lines, 68 expected.", 3, 5},
        LoadCase{"Empty", "", "memoria.pf is empty: no fiscal memory was read.", 0, 0},
        LoadCase{"Garbage", "\xff\x01z\\z\r\n",
                 "memoria.pf line 1: '\\xFF\\x01z\\x5Cz' is not a valid integer value.", 0, 0},
        LoadCase{"HugeLine", "0\r\n0\r\n3\r\n" + bigLine() + "\r\n",
                 "memoria.pf line 4: '" + std::string(40, '7') +
                     "... (1000000 characters)' is not a valid integer value.",
                 3, 3},
        LoadCase{"BeyondInt64", MemoryFileTest::lines({{3, "9223372036854775808"}}),
                 "memoria.pf line 3: '9223372036854775808' is not a valid integer value.", 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryFileTest, BadLineKeepsTheSlotsBeforeIt) {
  writeFile(lines({{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "x"}, {6, "6"}}));
  EngineState s;
  EXPECT_EQ(loadError(s), "memoria.pf line 5: 'x' is not a valid integer value.");
  EXPECT_EQ(s.docTotals[0], 1);
  EXPECT_EQ(s.invoiceTotals[0], 2);
  EXPECT_EQ(s.counters[0], 3);
  EXPECT_EQ(s.creditTotals[0], 4);
  EXPECT_EQ(s.invoiceTotals[1], 0);
}

TEST_F(MemoryFileTest, FailedSaveLeavesTheOldFileWhole) {
  EngineState s;
  s.counters[lastInvoiceNo] = 7;
  saveFiscalMemory(s, file);
  const std::string before = readFile();

  s.counters[lastInvoiceNo] = 8;
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(file, readOnly);
  EXPECT_THROW(saveFiscalMemory(s, file), std::runtime_error);
  EXPECT_EQ(readFile(), before);
  fs::permissions(file, readOnly | fs::perms::owner_write);

  fs::permissions(
      dir, readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  if (readOnlyFolderRefusesWrites()) {
    EXPECT_THROW(saveFiscalMemory(s, file), std::runtime_error);
    EXPECT_EQ(readFile(), before);
  }
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_THROW(saveFiscalMemory(s, dir / "no-such-folder" / "memoria.pf"), std::runtime_error);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(MemoryFileTest, LoadClearsTemporariesOfAnInterruptedSave) {
  EngineState s;
  saveFiscalMemory(s, file);
  writeFile("0\r\n");
  std::ofstream(dir / "memoria.pf.a1B2c3") << "half a save";
  std::ofstream(dir / "memoria.pf.bak") << "the user's own copy";
  std::ofstream(dir / "memoria.pf.a1B2c3.keep") << "not ours either";
  EXPECT_THROW(loadFiscalMemory(s, file), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "memoria.pf.a1B2c3"));
  EXPECT_TRUE(fs::exists(dir / "memoria.pf.bak"));
  EXPECT_TRUE(fs::exists(dir / "memoria.pf.a1B2c3.keep"));
}

}  // namespace
}  // namespace krv
