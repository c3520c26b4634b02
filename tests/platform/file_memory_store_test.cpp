#include "platform/file_memory_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/memory_file.h"
#include "text/memory_words.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

std::string zeros(int lastInvoice) {
  FiscalMemory m;
  m.counters[CounterSlot::lastInvoiceNo] = lastInvoice;
  return serializeFiscalMemory(m);
}

class FileMemoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterised test names hold '/', so a counter names the folder.
    static int serial = 0;
    dir = fs::temp_directory_path() /
          ("krv-store-" + std::to_string(processTag()) + "-" + std::to_string(++serial));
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
  void write(const fs::path& to, const std::string& content) {
    std::ofstream(to, std::ios::binary) << content;
  }
  void writeFile(const std::string& content) { write(file, content); }
  static std::string read(const fs::path& from) {
    std::ifstream in(from, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string readFile() const { return read(file); }
  std::vector<std::string> namesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir, file;
};

TEST_F(FileMemoryStoreTest, MissingFileIsNothingStoredAndCreatesNothing) {
  FileMemoryStore store(file);
  EXPECT_EQ(store.read(), std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(store.name(), "memoria.pf");
}

TEST_F(FileMemoryStoreTest, ReadsAndReplacesTheWholeTextByteForByte) {
  const std::string text("1\r\n\0\xff\n", 6);
  writeFile(text);
  FileMemoryStore store(file);
  EXPECT_EQ(store.read(), text);
  store.replace("2\r\n");  // the file read is closed: it can be replaced
  EXPECT_EQ(readFile(), "2\r\n");
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"memoria.pf"});
}

TEST_F(FileMemoryStoreTest, FailedReplaceLeavesTheOldFileWhole) {
  FileMemoryStore store(file);
  store.replace("7\r\n");
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(file, readOnly);
  EXPECT_THROW(store.replace("8\r\n"), std::runtime_error);
  EXPECT_EQ(readFile(), "7\r\n");
  fs::permissions(file, readOnly | fs::perms::owner_write);

  fs::permissions(
      dir, readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  if (readOnlyFolderRefusesWrites()) {
    EXPECT_THROW(store.replace("8\r\n"), std::runtime_error);
    EXPECT_EQ(readFile(), "7\r\n");
  }
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_THROW(FileMemoryStore(dir / "no-such-folder" / "memoria.pf").replace("8\r\n"),
               std::runtime_error);
  // No temporary files are left behind.
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"memoria.pf"});
}

// Saves written through coalesce: whatever was recorded last is the file
// once flushed, and nothing else is left beside it.
TEST_F(FileMemoryStoreTest, RecordedSavesEndAsTheLastOneAlone) {
  FileMemoryStore store(file);
  for (int i = 1; i <= 50; ++i) store.record(zeros(i));
  store.flush();
  EXPECT_EQ(readFile(), zeros(50));
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"memoria.pf"});
  store.record(zeros(51));
  // At once, flushed or not (a blank line may pad a save under way).
  FiscalMemory m;
  parseFiscalMemory(store.read().value(), "memoria.pf", m);
  EXPECT_EQ(serializeFiscalMemory(m), zeros(51));
}

// What a kill between a save's temporary and its rename leaves: the next
// start reads the temporary and puts it in place; a torn one, or one older
// than the file, is no save of the file's.
struct InterruptedCase {
  const char* name;
  std::vector<std::pair<const char*, std::string>> temporaries;
  bool olderThanTheFile;
  int expected;  // lastInvoiceNo read, and in the file after recover()
};

void PrintTo(const InterruptedCase& c, std::ostream* os) {
  *os << c.name;
}

class InterruptedSaveTest : public FileMemoryStoreTest,
                            public ::testing::WithParamInterface<InterruptedCase> {};

TEST_P(InterruptedSaveTest, IsFinishedAtTheNextStart) {
  const InterruptedCase& c = GetParam();
  writeFile(zeros(1));
  for (const auto& [name, text] : c.temporaries) {
    write(dir / name, text);
    if (c.olderThanTheFile) {
      fs::last_write_time(dir / name, fs::last_write_time(file) - std::chrono::hours(1));
    }
  }
  FileMemoryStore store(file);
  FiscalMemory m;
  parseFiscalMemory(store.read().value(), "memoria.pf", m);
  EXPECT_EQ(m.counters[CounterSlot::lastInvoiceNo], c.expected);
  EXPECT_EQ(namesInDir().size(), 1 + c.temporaries.size()) << "read() removed something";
  store.recover();
  EXPECT_EQ(readFile(), zeros(c.expected));
  EXPECT_EQ(namesInDir(), std::vector<std::string>{"memoria.pf"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedSaveTest,
    ::testing::Values(
        InterruptedCase{"WholeTemporary", {{".memoria.pf.tmp-000007", zeros(7)}}, false, 7},
        InterruptedCase{"TheHighestWholeOneWins",
                        {{".memoria.pf.tmp-000008", zeros(8)},
                         {".memoria.pf.tmp-000009", zeros(9)},
                         {".memoria.pf.tmp-000010", zeros(10).substr(0, 40)}},
                        false,
                        9},
        InterruptedCase{"OlderThanTheFile", {{".memoria.pf.tmp-000007", zeros(7)}}, true, 1},
        InterruptedCase{
            "RandomNamedOnesAreOnlyCleared", {{".memoria.pf.tmp-a1B2c3", zeros(5)}}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the program's own temporaries are ever removed, and only by the one
// who holds the folder; reading removes nothing.
TEST_F(FileMemoryStoreTest, OnlyItsOwnTemporariesAreRemoved) {
  writeFile(zeros(1));
  const std::vector<std::string> theirs = {"memoria.pf.backup",           "memoria.pf.old123",
                                           "memoria.pf.2024Q1",           ".memoria.pf.tmp-12345",
                                           ".memoria.pf.tmp-a1B2c3.keep", "memoria.pf.a1B2c3"};
  for (const std::string& name : theirs) write(dir / name, "the user's own\r\n");
  write(dir / ".memoria.pf.tmp-Zz9Yy8", "half a save");
  FileMemoryStore store(file);
  store.read();
  EXPECT_TRUE(fs::exists(dir / ".memoria.pf.tmp-Zz9Yy8"));
  store.recover();
  store.replace(zeros(2));
  std::vector<std::string> expected = theirs;
  expected.push_back("memoria.pf");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesInDir(), expected);
  for (const std::string& name : theirs) EXPECT_EQ(read(dir / name), "the user's own\r\n");
}

TEST_F(FileMemoryStoreTest, KeepAsideNeverOverwritesAKeptCopy) {
  writeFile("damaged\r\n");
  FileMemoryStore store(file);
  const std::string suffix = ".damaged-20250131-100000";
  EXPECT_EQ(store.keepAside(suffix), (dir / ("memoria.pf" + suffix)).string());
  writeFile("damaged again\r\n");
  // The same time again (a frozen clock): a counter follows it.
  EXPECT_EQ(store.keepAside(suffix), (dir / ("memoria.pf" + suffix + "-2")).string());
  EXPECT_EQ(read(dir / ("memoria.pf" + suffix)), "damaged\r\n");
  EXPECT_EQ(read(dir / ("memoria.pf" + suffix + "-2")), "damaged again\r\n");
  EXPECT_EQ(readFile(), "damaged again\r\n");
  store.replace("0\r\n");
  EXPECT_EQ(read(dir / ("memoria.pf" + suffix + "-2")), "damaged again\r\n");
}

// A file many times a memory's size is damage found without reading it.
TEST_F(FileMemoryStoreTest, AFileOverTheLimitIsTooLargeUnread) {
  { std::ofstream(file, std::ios::binary) << ""; }
  fs::resize_file(file, 5ull << 30);  // sparse: nothing is written
  try {
    FileMemoryStore(file).read();
    FAIL() << "read it";
  } catch (const MemoryDamaged& e) {
    EXPECT_EQ(e.damage().kind, MemoryDamage::Kind::tooLarge);
    EXPECT_EQ(damageText(Language::english, e.damage()),
              "memoria.pf is too large: 5368709120 bytes, where a fiscal memory takes at most 64 "
              "KiB; nothing was read.");
  }
  fs::resize_file(file, kMaxMemoryFileBytes);
  EXPECT_EQ(FileMemoryStore(file).read()->size(), kMaxMemoryFileBytes);
}

TEST_F(FileMemoryStoreTest, AFolderInPlaceOfTheFileIsRefusedAndNeverReplaced) {
  fs::create_directories(file);
  FileMemoryStore store(file);
  try {
    store.read();
    FAIL() << "read a folder";
  } catch (const MemoryRefused& e) {
    EXPECT_EQ(e.kind(), NotAFile::folder);
    EXPECT_EQ(refusalText(Language::english, e.where(), e.kind()),
              file.string() +
                  " is a folder, not a file: the fiscal memory is read from and saved to a "
                  "regular file only");
  }
  EXPECT_THROW(store.replace(zeros(1)), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
}  // namespace krv
