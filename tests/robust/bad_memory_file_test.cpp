// Memory files as editors, other systems and broken disks leave them, beyond
// the basic cases of the unit tests: long lines that are still numbers, line
// ends of other systems, a byte-order mark, NUL bytes, a last line without
// its end, files far too large. Each loads what it can and stops at the line
// it cannot read. And what is no file at all in the file's place: a pipe, a
// socket, a device, a link, refused at once and left as it was.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/memory_file.h"
#include "platform/file_memory_store.h"
#include "text/memory_words.h"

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

const std::string kManyBlanks(60000, ' ');
const std::string kManyZeros(60000, '0');
const std::string kMillionBlanks(1000000, ' ');

INSTANTIATE_TEST_SUITE_P(
    Cases, BadMemoryFileTest,
    ::testing::Values(
        BadFileCase{"LongLeadingBlanks", file(kManyBlanks + "42"), true, 42, 0},
        BadFileCase{"LongLeadingZeros", file(kManyZeros + "42"), true, 42, 0},
        BadFileCase{"LongDigits", file("1" + kManyZeros), false, 0, 0},
        // Over the limit nothing is read, not even line 1.
        BadFileCase{"AMillionBlanksIsTooLarge", file(kMillionBlanks + "42"), false, 0, -1},
        BadFileCase{"MixedLineEnds", file("42", "\n").replace(0, 2, "0\r\n"), true, 42, 0},
        BadFileCase{"LastLineWithoutEnd", file("42").substr(0, file("42").size() - 2), true, 42, 0},
        // Classic Mac line ends are line ends too.
        BadFileCase{"CrOnly", file("42", "\r"), true, 42, 0},
        // A CR, then CR LF: two line ends, so an empty line 2.
        BadFileCase{"CrCrLf", file("42", "\r\r\n"), false, 0, 0},
        BadFileCase{"ByteOrderMark", "\xEF\xBB\xBF" + file("42"), true, 42, 0},
        // Past the 68 lines: every slot is read, but the file is not whole.
        BadFileCase{"BlankLinesAfter68", file("42") + "\r\n\n", true, 42, 0},
        BadFileCase{"NulInLine",
                    file(std::string("4\0"
                                     "2",
                                     3)),
                    false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A line of 100 MB after the 68: the file is too large, said as such without
// reading it.
TEST_F(BadMemoryFileTest, AHundredMegabyteLineAfterThe68IsTooLarge) {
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
  } catch (const MemoryDamaged& e) {
    error = damageText(Language::english, e.damage());
  }
  EXPECT_EQ(error, "memoria.pf is too large: " + std::to_string(fs::file_size(path)) +
                       " bytes, where a fiscal memory takes at most 64 KiB; nothing was read.");
  EXPECT_EQ(s.counters[CounterSlot::lastInvoiceNo], 0);
}

// What is no file in the file's place is refused at once, by what it is,
// and left as it was: a pipe is never opened (it would wait for a writer for
// ever), /dev/zero never read (it never ends), a link never followed nor
// replaced. A hang or an endless read is stopped by the alarm.
struct NoFileCase {
  const char* name;
  // Puts it at `path`; false when this machine cannot (the test is skipped).
  bool (*make)(const fs::path& path);
  NotAFile kind;
};

void PrintTo(const NoFileCase& c, std::ostream* os) {
  *os << c.name;
}

class NoFileTest : public ::testing::TestWithParam<NoFileCase> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("krv-nofile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(NoFileTest, IsRefusedAtOnceAndLeftAlone) {
  const NoFileCase& c = GetParam();
  const fs::path path = dir / "memoria.pf";
  fs::remove_all(path);
  if (!c.make(path)) GTEST_SKIP() << "cannot make one here";
  const auto before = fs::symlink_status(path).type();
  ::alarm(20);
  FileMemoryStore store(path);
  try {
    store.read();
    ADD_FAILURE() << "read it";
  } catch (const MemoryRefused& e) {
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.where(), path.string());
  }
  EXPECT_THROW(store.replace("0\r\n"), std::runtime_error);
  const std::optional<Failure> refused = replaceFileAtomically(path, "0\r\n");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, Failure::Kind::notAFile);
  EXPECT_EQ(refusalText(Language::english, refused->subject, refused->notAFile)
                .rfind(path.string() + " is ", 0),
            0u);
  ::alarm(0);
  EXPECT_EQ(fs::symlink_status(path).type(), before);
  fs::remove_all(path);
}

bool fifo(const fs::path& p) {
  return ::mkfifo(p.c_str(), 0644) == 0;
}
bool socketFile(const fs::path& p) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (p.string().size() >= sizeof addr.sun_path) return false;
  std::strcpy(addr.sun_path, p.c_str());
  const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return made;
}
bool linkToZero(const fs::path& p) {
  fs::create_symlink("/dev/zero", p);
  return true;
}
bool linkToAFile(const fs::path& p) {
  std::ofstream(p.parent_path() / "elsewhere.pf") << "0\r\n";
  fs::create_symlink("elsewhere.pf", p);
  return true;
}
bool danglingLink(const fs::path& p) {
  fs::create_symlink("nowhere.pf", p);
  return true;
}
bool zeroDevice(const fs::path& p) {
  // /dev/zero's own numbers: only root may make such a node.
  return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
}
bool folder(const fs::path& p) {
  return fs::create_directory(p);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoFileTest,
    ::testing::Values(NoFileCase{"Fifo", fifo, NotAFile::namedPipe},
                      NoFileCase{"Socket", socketFile, NotAFile::socket},
                      NoFileCase{"LinkToDevZero", linkToZero, NotAFile::symbolicLink},
                      NoFileCase{"LinkToAFile", linkToAFile, NotAFile::symbolicLink},
                      NoFileCase{"DanglingLink", danglingLink, NotAFile::symbolicLink},
                      NoFileCase{"ZeroDevice", zeroDevice, NotAFile::characterDevice},
                      NoFileCase{"Folder", folder, NotAFile::folder}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krv
