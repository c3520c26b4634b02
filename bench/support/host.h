#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The host's side of the Linux round-trip benchmarks: a raw pty end, the
// simulators as child processes, timed round trips and what they add up to.
namespace krv::bench {

// The device opened for reading and writing, raw, reads returning at once.
int openRaw(const std::filesystem::path& device);
void writeAll(int fd, std::string_view bytes);

// A child with standard input and output on /dev/null (an ended standard
// input would not stop krvsim, but a terminal would be read); stopped with
// SIGTERM and waited for.
pid_t spawn(const std::vector<std::string>& args);
void stop(pid_t pid);

// The trivial responder on `device`: answers each frame with the fixed
// identification reply, parsing nothing beyond where a frame ends; exits
// when the line ends.
[[noreturn]] void respond(const std::filesystem::path& device);

// The round-trip drivers' command line: --krvsim PATH, --round-trips N,
// --rounds R, and any option of its own `more` takes (its name and value;
// true when it knows it). `--respond DEVICE` makes the driver the trivial
// responder it starts as a child. False when a word is not understood, the
// usage printed.
struct DriverOptions {
  std::string krvsim;
  int roundTrips = 200;
  int rounds = 30;
};
using MoreOptions = std::function<bool(std::string_view name, const char* value)>;
bool parseDriverOptions(int argc, char** argv, DriverOptions& options, MoreOptions more = {},
                        std::string_view moreUsage = {});

// One request written and a reply of `replySize` bytes read back, in
// microseconds. Throws when no reply comes within 10 s or it is too long.
double roundTrip(int fd, std::string_view request, std::size_t replySize);

// `v`'s value at fraction `p` (0.5 the median, 0.99 the p99).
double percentile(std::vector<double> v, double p);

// A process's resident set and its peak, in kB, from /proc; -1 if unknown.
struct Memory {
  long rssKb = -1;
  long peakKb = -1;
};
Memory memoryOf(pid_t pid);

// A scratch folder under /tmp with pty pairs and child processes in it,
// all ended and the folder removed when it goes, whatever a run threw.
class Scratch {
 public:
  explicit Scratch(const std::string& name);  // /tmp/krvsim-NAME-XXXXXX
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // A folder `name` with a pair in it (COM96 for the host, COM97 for the
  // printer); throws when the pair cannot be made.
  std::filesystem::path pairedFolder(const std::string& name);
  // A child (see spawn) stopped when the scratch goes.
  pid_t start(const std::vector<std::string>& args);

 private:
  std::filesystem::path root_;
  std::vector<int> pairs_;
  std::vector<pid_t> children_;
};

}  // namespace krv::bench
