// save_loop FILE [record]: a fork server for the kill tests. For each number
// FIRST read from standard input it forks a saver that saves generation
// FIRST, FIRST+1, ... to FILE until it is killed (with "record", written
// through: each save returns once a restart would read it), and that prints
// "PID\n" after its first save, so the test knows saving is under way before it picks a
// moment to kill. Once the saver is gone the server prints "SIGNAL\n" (the
// signal that ended it, 0 when it exited). Forking this small process is
// far cheaper than starting a sanitized program a thousand times.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "engine/memory_file.h"
#include "generation.h"
#include "platform/file_memory_store.h"

namespace {

[[noreturn]] void saveForever(const char* file, std::int64_t first, bool through) {
  try {
    krv::FileMemoryStore store(file);
    for (std::int64_t g = first;; ++g) {
      const std::string text = krv::serializeFiscalMemory(krv::test::generation(g));
      if (through) {
        store.record(text);
      } else {
        store.replace(text);
      }
      if (g == first) {
        std::printf("%d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "save_loop: %s\n", e.what());
  }
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool through = argc == 3 && std::string_view(argv[2]) == "record";
  if (argc != 2 && !through) {
    std::fprintf(stderr, "usage: save_loop FILE [record]\n");
    return 2;
  }
  long long first = 0;
  while (std::scanf("%lld", &first) == 1) {
    std::fflush(stdout);
    const pid_t saver = ::fork();
    if (saver < 0) return 1;
    if (saver == 0) saveForever(argv[1], first, through);
    int status = 0;
    if (::waitpid(saver, &status, 0) != saver) return 1;
    std::printf("%d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    std::fflush(stdout);
  }
  return 0;
}
