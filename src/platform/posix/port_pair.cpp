#include "platform/port_pair.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/path_text.h"

namespace krv {

namespace {

constexpr const char* kPrinterLink = "COM97";
constexpr const char* kHostLink = "COM96";

// The device a link leads to when it is a Unix98 pty slave (majors
// 136..143), else 0.
dev_t ptySlave(const std::filesystem::path& link) {
  struct stat st {};
  if (::stat(link.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  const unsigned major = ::major(st.st_rdev);
  return major >= 136 && major <= 143 ? st.st_rdev : 0;
}

bool isPtySlave(const std::filesystem::path& link) {
  return ptySlave(link) != 0;
}

bool isExecutable(const std::filesystem::path& p) {
  return !p.empty() && ::access(p.c_str(), X_OK) == 0 && !std::filesystem::is_directory(p);
}

void removeLinkIfSymlink(const std::filesystem::path& p) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) {
    std::filesystem::remove(p, ec);
  }
}

// A pair this process started: its folder and where socat's links led, so
// that the links a killed socat left behind can be told from others.
struct StartedPair {
  std::filesystem::path dir;
  std::filesystem::path printerTarget;
  std::filesystem::path hostTarget;

  // The links that still lead where socat made them lead. The number of a
  // pty that ended soon goes to another one, so a link of a pair that ended
  // may lead to a live terminal that is not its own: `evenIfLive` removes
  // it all the same, where no pair of ours can have taken the number since.
  void removeLinksLeft(bool evenIfLive) const {
    const auto paths = portPairPaths(dir);
    for (const auto& [link, target] :
         {std::pair{paths.printerEnd, printerTarget}, std::pair{paths.hostEnd, hostTarget}}) {
      std::error_code ec;
      const auto leadsTo = std::filesystem::read_symlink(link, ec);
      if (ec || leadsTo != target || (!evenIfLive && isPtySlave(link))) continue;
      removeLinkIfSymlink(link);
    }
  }
};

std::mutex pairsMutex;
std::map<pid_t, StartedPair>& startedPairs() {
  static std::map<pid_t, StartedPair> pairs;
  return pairs;
}

bool reapIfExited(pid_t pid, int& status) {
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid || (r < 0 && errno == ECHILD);
}

std::string describeExit(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

PortPairPaths portPairPaths(const std::filesystem::path& dir) {
  return {dir / kPrinterLink, dir / kHostLink};
}

std::filesystem::path socatPath() {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty()) {
        const auto candidate = std::filesystem::path(entry) / "socat";
        if (isExecutable(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return "/usr/bin/socat";
}

bool portPairAlive(const std::filesystem::path& dir) {
  const auto paths = portPairPaths(dir);
  const dev_t printer = ptySlave(paths.printerEnd);
  const dev_t host = ptySlave(paths.hostEnd);
  return printer != 0 && host != 0 && printer != host;
}

PortPairResult createPortPair(const std::filesystem::path& dir, bool detached) {
  PortPairResult result;
  if (portPairAlive(dir)) {
    result.ok = true;
    return result;
  }
  const auto socat = socatPath();
  if (!isExecutable(socat)) {
    result.problem = PairNote{PairNote::Kind::missing, pathText(socat)};
    return result;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    result.problem = PairNote{PairNote::Kind::missing, pathText(dir)};
    return result;
  }
  const auto paths = portPairPaths(dir);
  for (const auto& p : {paths.printerEnd, paths.hostEnd}) {
    const auto st = std::filesystem::symlink_status(p, ec);
    if (std::filesystem::exists(st) && !std::filesystem::is_symlink(st)) {
      result.problem = PairNote{PairNote::Kind::notALink, pathText(p)};
      return result;
    }
  }

  // socat runs inside the folder with bare link names, so a folder name with
  // characters that socat's address syntax treats specially (',' ':' '!')
  // needs no quoting. ignoreeof keeps the pair alive when either side closes
  // its end: a host that reopens the port finds the same pair.
  const std::string printerAddr = std::string("pty,link=") + kPrinterLink + ",rawer,ignoreeof";
  const std::string hostAddr = std::string("pty,link=") + kHostLink + ",rawer,ignoreeof";
  std::vector<std::string> args{pathText(socat), printerAddr, hostAddr};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dirStr = pathText(dir);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.problem = PairNote{PairNote::Kind::notStarted,
                              pathText(socat),
                              {},
                              {},
                              std::error_code(errno, std::generic_category())};
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (detached) {
      ::setsid();
    } else {
      // An attached pair must not outlive a simulator that was killed.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2}) ::signal(sig, SIG_DFL);
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(devnull, STDOUT_FILENO);
    }
    // Nothing of ours (the open port, notifier pipes) may stay open in socat.
    ::close_range(STDERR_FILENO + 1, ~0U, 0);
    if (::chdir(dirStr.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(5);
  while (steady_clock::now() < deadline) {
    if (portPairAlive(dir)) {
      result.ok = true;
      result.pid = pid;
      std::error_code ec;
      StartedPair started{dir, std::filesystem::read_symlink(paths.printerEnd, ec),
                          std::filesystem::read_symlink(paths.hostEnd, ec)};
      std::lock_guard lock(pairsMutex);
      startedPairs()[pid] = std::move(started);
      return result;
    }
    int status = 0;
    if (reapIfExited(pid, status)) {
      result.problem = PairNote{PairNote::Kind::ended, pathText(socat), {}, describeExit(status)};
      return result;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  removeLinkIfSymlink(paths.printerEnd);
  removeLinkIfSymlink(paths.hostEnd);
  result.problem = PairNote{PairNote::Kind::notMade, pathText(socat), pathText(paths.printerEnd)};
  return result;
}

std::string portPairEnded(int pid) {
  if (pid <= 0) return {};
  StartedPair pair;
  int status = 0;
  bool reaped = false;
  {
    std::lock_guard lock(pairsMutex);
    auto it = startedPairs().find(pid);
    if (it == startedPairs().end()) return {};
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0 || (r < 0 && errno != ECHILD)) return {};
    // Reaped (here, or by whoever reaps every child): the number may be
    // another process's from now on.
    reaped = r == pid;
    pair = std::move(it->second);
    startedPairs().erase(it);
  }
  // Killed, socat left its links behind; a new pair is made only after this.
  pair.removeLinksLeft(/*evenIfLive=*/true);
  return reaped ? describeExit(status) : "status unknown";
}

void endPortPair(int pid) {
  if (pid <= 0) return;
  StartedPair pair;
  {
    std::lock_guard lock(pairsMutex);
    auto it = startedPairs().find(pid);
    if (it == startedPairs().end()) return;  // not ours: never signal a stranger
    pair = std::move(it->second);
    startedPairs().erase(it);
  }
  ::kill(pid, SIGTERM);
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(2);
  int status = 0;
  bool gone = false;
  while (!(gone = reapIfExited(pid, status)) && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  if (!gone) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // socat removes its links on SIGTERM; after a SIGKILL they would dangle.
  // A pair made since in the same folder may have the same numbers.
  pair.removeLinksLeft(/*evenIfLive=*/false);
}

}  // namespace krv
