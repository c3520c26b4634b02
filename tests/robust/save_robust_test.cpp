// The memory file under hostile conditions: the program killed in the middle
// of saves, and saves into a full disk, a read-only file system or past the
// file size limit. Each hostile case runs in a child process, so a kill, a
// private mount or a resource limit never touches the test runner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "engine/memory_file.h"
#include "engine/simulator.h"
#include "fakes.h"
#include "generation.h"
#include "platform/file_memory_store.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

using test::generation;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Files the save leaves next to the memory file (its temporaries).
int strayFiles(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename() != "memoria.pf";
  return n;
}

void removeStrays(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != "memoria.pf") fs::remove(e.path());
  }
}

class RobustSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Memory-backed when there is such a folder: a kill does not drop the
    // page cache, so syncing to a disk would only slow the test down.
    const fs::path base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path();
    // A parameterised test's name holds a '/', which must not make a subfolder.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir = base / ("krv-robust-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "memoria.pf";
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir, file;
};

// The fork server of save_loop, talked to over two pipes.
class SaveLoop {
 public:
  explicit SaveLoop(const fs::path& file, bool through = false) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* const argv[] = {const_cast<char*>(KRV_SAVE_LOOP), const_cast<char*>(file.c_str()),
                          const_cast<char*>(through ? "record" : nullptr), nullptr};
    if (::posix_spawn(&pid_, KRV_SAVE_LOOP, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toServer_ = ::fdopen(in[1], "w");
    fromServer_ = ::fdopen(out[0], "r");
  }
  ~SaveLoop() {
    if (toServer_ != nullptr) std::fclose(toServer_);  // end of input: the server exits
    if (fromServer_ != nullptr) std::fclose(fromServer_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && toServer_ != nullptr && fromServer_ != nullptr; }

  // Starts a saver from generation `first`; its pid once it has saved once,
  // or -1 when it failed.
  pid_t start(std::int64_t first) {
    std::fprintf(toServer_, "%lld\n", static_cast<long long>(first));
    std::fflush(toServer_);
    return readNumber();
  }
  // The signal that ended the saver (0: it exited), as its parent saw it.
  int endedBy() { return readNumber(); }

 private:
  int readNumber() {
    int n = -1;
    return std::fscanf(fromServer_, "%d", &n) == 1 ? n : -1;
  }

  pid_t pid_ = -1;
  FILE* toServer_ = nullptr;
  FILE* fromServer_ = nullptr;
};

TEST_F(RobustSaveTest, KilledDuringSavesLeavesACompleteOldOrNewFile) {
  constexpr int kKills = 1000;
  std::mt19937 rng(20240315);
  std::uniform_int_distribution<int> delayUs(0, 1000);
  FileMemoryStore(file).replace(serializeFiscalMemory(generation(0)));
  SaveLoop loop(file);
  ASSERT_TRUE(loop.running()) << "cannot start " << KRV_SAVE_LOOP;

  std::int64_t last = 0;
  int killedMidSave = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const std::int64_t first = last + 1;
    const pid_t saver = loop.start(first);
    ASSERT_GT(saver, 0) << "the saver stopped before its first save";
    // A random moment; what is checked afterwards does not depend on it.
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ::kill(saver, SIGKILL);
    ASSERT_EQ(loop.endedBy(), SIGKILL) << "the saver stopped on its own";

    FiscalMemory loaded;
    ASSERT_NO_THROW(parseFiscalMemory(readAll(file), "memoria.pf", loaded))
        << "after kill " << kill;
    const std::int64_t g = loaded.counters[CounterSlot::lastInvoiceNo];
    ASSERT_GE(g, first) << "after kill " << kill << ": the saver's first save is lost";
    ASSERT_EQ(readAll(file), serializeFiscalMemory(generation(g)))
        << "after kill " << kill << ": not one whole save";
    last = g;
    if (strayFiles(dir) > 0) ++killedMidSave;
    removeStrays(dir);
  }
  // How many kills landed between the temporary's creation and the rename:
  // evidence that the test hits saves mid-way, shown rather than asserted,
  // as it depends on the machine's speed.
  RecordProperty("killed_mid_save", killedMidSave);
  std::printf("%d of %d kills left a half-written temporary behind\n", killedMidSave, kKills);
}

// Written through, a save is what a restart reads as soon as it returns,
// however a kill lands: before its temporary is flushed, before its rename,
// or while an older one is being put in place.
TEST_F(RobustSaveTest, KilledWhileWritingThroughLosesNoSaveThatReturned) {
  constexpr int kKills = 300;
  std::mt19937 rng(20250131);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  FileMemoryStore(file).replace(serializeFiscalMemory(generation(0)));
  SaveLoop loop(file, /*through=*/true);
  ASSERT_TRUE(loop.running()) << "cannot start " << KRV_SAVE_LOOP;

  std::int64_t last = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const std::int64_t first = last + 1;
    const pid_t saver = loop.start(first);
    ASSERT_GT(saver, 0) << "the saver stopped before its first save";
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ::kill(saver, SIGKILL);
    ASSERT_EQ(loop.endedBy(), SIGKILL) << "the saver stopped on its own";

    FileMemoryStore store(file);
    const std::optional<std::string> text = store.read();
    ASSERT_TRUE(text) << "after kill " << kill;
    FiscalMemory loaded;
    ASSERT_NO_THROW(parseFiscalMemory(*text, "memoria.pf", loaded)) << "after kill " << kill;
    const std::int64_t g = loaded.counters[CounterSlot::lastInvoiceNo];
    ASSERT_GE(g, first) << "after kill " << kill << ": a save that returned is lost";
    ASSERT_EQ(loaded, generation(g)) << "after kill " << kill << ": not one whole save";
    // The next start puts it in the file's place, written as every save
    // writes it, and only the file is left.
    store.recover();
    ASSERT_EQ(readAll(file), serializeFiscalMemory(generation(g))) << "after kill " << kill;
    ASSERT_EQ(strayFiles(dir), 0) << "after kill " << kill;
    last = g;
  }
}

// Runs `body` in a child with a private mount namespace and returns what it
// wrote to the pipe: empty on success, "skip: ..." when the child cannot get
// the namespace or the mount, otherwise what failed.
std::string inChild(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(out[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = std::string("unexpected exception: ") + e.what();
    }
    (void)!::write(out[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  std::array<char, 512> buf;
  for (ssize_t n; (n = ::read(out[0], buf.data(), buf.size())) > 0;) result.append(buf.data(), n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child died)";
  return result;
}

// A private mount namespace (a user namespace first when not root), so a
// tmpfs mounted on the test folder is seen by this process alone.
std::string privateMounts() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("skip: no user namespace: ") + std::strerror(errno);
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("skip: no mount namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("skip: cannot make mounts private: ") + std::strerror(errno);
  }
  return {};
}

struct HostileCase {
  const char* name;
  // Sets the hostile condition up around an existing memory file.
  std::function<std::string(const fs::path& dir)> breakIt;
  // Lifts it again, so the next save can succeed.
  std::function<std::string(const fs::path& dir)> mendIt;
  int errorNumber;  // the reason the message must name
};

std::string mountTmpfs(const fs::path& dir, const char* options) {
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) {
    return std::string("skip: cannot mount tmpfs: ") + std::strerror(errno);
  }
  return {};
}

const HostileCase kHostileCases[] = {
    {"FullDisk",
     [](const fs::path& dir) {
       // Fill every block the small file system has left.
       std::ofstream filler(dir / "filler", std::ios::binary);
       const std::string block(4096, 'x');
       while (filler.write(block.data(), block.size())) {
       }
       return std::string();
     },
     [](const fs::path& dir) {
       fs::remove(dir / "filler");
       return std::string();
     },
     ENOSPC},
    {"ReadOnlyFileSystem",
     [](const fs::path& dir) {
       if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
         return std::string("skip: cannot remount read-only: ") + std::strerror(errno);
       }
       return std::string();
     },
     [](const fs::path& dir) {
       if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, nullptr) != 0) {
         return std::string("cannot remount writable: ") + std::strerror(errno);
       }
       return std::string();
     },
     EROFS},
    {"FileSizeLimit",
     [](const fs::path&) {
       // A write past the limit fails with EFBIG instead of killing us.
       ::signal(SIGXFSZ, SIG_IGN);
       const rlimit small{64, RLIM_INFINITY};
       ::setrlimit(RLIMIT_FSIZE, &small);
       return std::string();
     },
     [](const fs::path&) {
       const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
       ::setrlimit(RLIMIT_FSIZE, &none);
       return std::string();
     },
     EFBIG},
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileSaveTest : public RobustSaveTest, public ::testing::WithParamInterface<HostileCase> {};

// A clear error naming the reason, the old file as it was, no temporary
// left, and the simulator still answering and saving once the cause is gone.
TEST_P(HostileSaveTest, FailsClearlyKeepsTheOldFileAndGoesOn) {
  const HostileCase& c = GetParam();
  const std::string result = inChild([&]() -> std::string {
    if (std::string e = privateMounts(); !e.empty()) return e;
    if (std::string e = mountTmpfs(dir, "size=16k"); !e.empty()) return e;

    test::FakeJournal journal;
    test::FakePort port;
    test::FixedClock clock;
    const FixedRegionalSettings regional;
    FileMemoryStore store(file);
    Simulator sim(journal, port, clock, regional, store);
    sim.resetForStart();
    sim.memory() = generation(1);
    sim.saveFiscalMemory();
    const std::string before = readAll(file);

    if (std::string e = c.breakIt(dir); !e.empty()) return e;
    sim.memory() = generation(2);
    std::string error;
    try {
      sim.saveFiscalMemory();
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    if (error.empty()) return "the save did not fail";
    if (error.find(std::strerror(c.errorNumber)) == std::string::npos) {
      return "message does not name the reason: " + error;
    }
    if (error.find(file.string()) == std::string::npos) return "message names no file: " + error;
    if (readAll(file) != before) return "the old file changed";
    if (std::string e = c.mendIt(dir); !e.empty()) return e;
    if (strayFiles(dir) != 0) return "a temporary file was left behind";

    sim.receive(test::frame("{\x1c"));
    if (port.writes.empty()) return "no reply after the failed save";
    sim.saveFiscalMemory();
    if (readAll(file) != serializeFiscalMemory(generation(2))) return "the next save was lost";
    return {};
  });
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSaveTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krv
