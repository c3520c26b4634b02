#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/folder_lock.h"
#include "platform/regional_settings.h"
#include "session_support.h"
#include "text/catalog.h"

using namespace krv;

namespace {

struct FormatCase {
  const char* name;
  const char* format;
  const char* separator;
};

class FormatSeparator : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatSeparator, FirstLiteralThatIsNotALetter) {
  EXPECT_EQ(firstFormatSeparator(GetParam().format), GetParam().separator);
}

INSTANTIATE_TEST_SUITE_P(Regional, FormatSeparator,
                         testing::Values(FormatCase{"UsDate", "%m/%d/%Y", "/"},
                                         FormatCase{"GermanDate", "%d.%m.%Y", "."},
                                         FormatCase{"SwedishDate", "%Y-%m-%d", "-"},
                                         FormatCase{"CompositeTwelveHourTime", "%r", ":"},
                                         FormatCase{"CompositeDateD", "%D", "/"},
                                         FormatCase{"FinnishTime", "%H.%M.%S", "."},
                                         FormatCase{"ModifierBeforeTheCode", "%Ey/%m", "/"},
                                         FormatCase{"LettersBeforeTheFirstCode", "de %d-%m", " "},
                                         FormatCase{"NoSeparator", "%H%M", ""},
                                         FormatCase{"MultibyteSeparator", "%Y\xe5\xb9\xb4%m",
                                                    "\xe5\xb9\xb4"},
                                         FormatCase{"PercentCutShort", "%", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Regional, NoSettingsGivesThePlainSeparators) {
  // The test runs under LC_ALL=C.UTF-8 (ctest) or whatever the user has;
  // force the C locale through the environment for this process's reading.
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  const SystemRegionalSettings regional;
  if (saved) {
    ::setenv("LC_ALL", keep.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  EXPECT_EQ(regional.separators().decimal, ".");
  EXPECT_EQ(regional.separators().date, "/");
  EXPECT_EQ(regional.separators().time, ":");
}

class FolderLockTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = test::freshFolder("krvsim-lock"); }
  // A refusal as the console says it.
  std::string said(const FolderLock::Result& r) const { return said(r, dir_); }
  static std::string said(const FolderLock::Result& r, const std::filesystem::path& dir) {
    return r.failure ? folderRefusalText(Language::english, dir.string(), *r.failure) : "";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FolderLockTest, ASecondHolderIsRefusedWithTheFirstOnesProcess) {
  FolderLock::Result first = FolderLock::acquire(dir_);
  ASSERT_TRUE(first.lock) << said(first);
  const FolderLock::Result second = FolderLock::acquire(dir_);
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(said(second),
            "folder " + dir_.string() + " is in use by process " + std::to_string(::getpid()));
  first.lock.reset();
  EXPECT_TRUE(FolderLock::acquire(dir_).lock);
}

TEST_F(FolderLockTest, TheLockOfADeadProcessIsTakenOver) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed while holding the lock, with no chance to let it go.
    const auto held = FolderLock::acquire(dir_);
    ::_exit(held.lock ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream left(dir_ / FolderLock::kFileName);
  std::string pid;
  left >> pid;
  EXPECT_EQ(pid, std::to_string(child));  // the dead one's name is still there
  const FolderLock::Result taken = FolderLock::acquire(dir_);
  EXPECT_TRUE(taken.lock) << said(taken);
}

TEST_F(FolderLockTest, AFolderThatCannotHoldTheLockSaysWhy) {
  const FolderLock::Result r = FolderLock::acquire(dir_ / "missing");
  EXPECT_FALSE(r.lock);
  EXPECT_EQ(said(r, dir_ / "missing"),
            "cannot lock folder " + (dir_ / "missing").string() + ": " + test::noSuchFile());
}

}  // namespace
