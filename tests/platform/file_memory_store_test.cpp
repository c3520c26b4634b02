#include "platform/file_memory_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace krv {
namespace {

namespace fs = std::filesystem;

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
  void writeFile(const std::string& content) { std::ofstream(file, std::ios::binary) << content; }
  std::string readFile() const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::size_t filesInDir() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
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
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(FileMemoryStoreTest, FolderInPlaceOfTheFileIsAClearError) {
  fs::create_directories(file);
  try {
    FileMemoryStore(file).read();
    FAIL() << "read a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read file \"" + file.string() + "\": it is a folder");
  }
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
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(FileMemoryStoreTest, ReadClearsTemporariesOfAnInterruptedSave) {
  writeFile("0\r\n");
  std::ofstream(dir / "memoria.pf.a1B2c3") << "half a save";
  std::ofstream(dir / "memoria.pf.bak") << "the user's own copy";
  std::ofstream(dir / "memoria.pf.a1B2c3.keep") << "not ours either";
  FileMemoryStore(file).read();
  EXPECT_FALSE(fs::exists(dir / "memoria.pf.a1B2c3"));
  EXPECT_TRUE(fs::exists(dir / "memoria.pf.bak"));
  EXPECT_TRUE(fs::exists(dir / "memoria.pf.a1B2c3.keep"));
}

TEST_F(FileMemoryStoreTest, KeepAsideCopiesAndLeavesTheFileInPlace) {
  writeFile("damaged\r\n");
  FileMemoryStore store(file);
  const std::string kept = store.keepAside(".damaged-20240315-143207");
  EXPECT_EQ(kept, (dir / "memoria.pf.damaged-20240315-143207").string());
  std::ifstream in(kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "damaged\r\n");
  EXPECT_EQ(readFile(), "damaged\r\n");
  // A name already taken is never overwritten.
  EXPECT_THROW(store.keepAside(".damaged-20240315-143207"), std::runtime_error);
}

}  // namespace
}  // namespace krv
