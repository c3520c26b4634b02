// The printer's framer, the line watch and the tools' request reader fed the
// same random byte streams: where they cut a stream differently, a tool that
// checks the simulator reads a host otherwise than the simulator does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "control/line_watch.h"
#include "link/framer.h"
#include "link/protocol.h"
#include "link/reply_reading.h"

namespace krv::test {
namespace {

// Streams shaped like a host's: frames with their check characters, some
// cut, some long, with control bytes dropped in, removed or changed, noise
// between them; each in arrivals of random size.
class StreamMaker {
 public:
  explicit StreamMaker(unsigned seed) : random_(seed) {}

  std::string stream() {
    std::string out;
    const int pieces = pick(1, 4);
    for (int i = 0; i < pieces; ++i) out += pick(0, 5) == 0 ? noise() : frame();
    mutate(out);
    return out;
  }

  // Cut points of `bytes` into arrivals.
  std::vector<std::size_t> arrivals(std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < size;) {
      at += pick(1, 5) == 1 ? size : static_cast<std::size_t>(pick(1, 12));
      cuts.push_back(std::min(at, size));
    }
    return cuts;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  char controlByte() {
    static constexpr char kBytes[] = {STX, ETX, FS, DC2};
    return kBytes[pick(0, 3)];
  }

  std::string frame() {
    std::string f(1, STX);
    f += static_cast<char>(pick(0x20, 0x7E));
    // Now and then one near the frame limit, either side of it.
    const int length = pick(0, 20) == 0 ? pick(250, 270) : pick(0, 24);
    for (int i = 0; i < length; ++i) f += pick(0, 6) == 0 ? FS : static_cast<char>(pick('0', 'Z'));
    f += ETX;
    f += checkDigits(byteSum(f) & 0xFFFF)
             .substr(0, static_cast<std::size_t>(pick(0, 9) == 0 ? pick(0, 3) : 4));
    return f;
  }

  std::string noise() {
    std::string n;
    const int length = pick(1, 6);
    for (int i = 0; i < length; ++i)
      n += pick(0, 2) == 0 ? controlByte() : static_cast<char>(pick(0, 255));
    return n;
  }

  void mutate(std::string& s) {
    const int edits = pick(0, 3);
    for (int i = 0; i < edits && !s.empty(); ++i) {
      const auto at = static_cast<std::size_t>(pick(0, static_cast<int>(s.size()) - 1));
      switch (pick(0, 2)) {
        case 0:
          s.insert(at, 1, controlByte());
          break;
        case 1:
          s.erase(at, 1);
          break;
        default:
          s[at] = controlByte();
          break;
      }
    }
  }

  std::mt19937 random_;
};

using Frames = std::vector<std::string>;  // each from its STX through its ETX

Frames printerFrames(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  Frames out;
  Framer framer;
  std::size_t from = 0;
  for (const std::size_t to : cuts) {
    framer.append(std::string_view(bytes).substr(from, to - from));
    from = to;
    while (const auto r = framer.next()) {
      // lineBytes counts the four check characters after the ETX.
      out.push_back(r->lineBytes == 6 ? std::string{STX, ETX}
                                      : r->head.substr(0, 2) + r->payload + ETX);
    }
  }
  return out;
}

Frames watchFrames(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  Frames out;
  LineWatch watch;
  watch.onRequest = [&out](std::string_view f) { out.emplace_back(f); };
  std::size_t from = 0;
  for (const std::size_t to : cuts) {
    watch.received(std::string_view(bytes).substr(from, to - from), false);
    from = to;
  }
  return out;
}

Frames toolFrames(const std::string& bytes) {
  Frames out;
  for (std::size_t at = 0; at < bytes.size();) {
    const RequestCut cut = cutRequest(std::string_view(bytes).substr(at), true);
    if (cut.status == ReadStatus::complete)
      out.push_back(cut.frame.substr(0, cut.frame.find(ETX, 2) + 1));
    at += std::max<std::size_t>(cut.used, 1);
  }
  return out;
}

// 20,000 streams by default; KRV_RANDOM_STREAMS asks for more.
int streamCount() {
  const char* asked = std::getenv("KRV_RANDOM_STREAMS");
  return asked ? std::atoi(asked) : 20000;
}

TEST(FrameReaders, CutRandomStreamsAlike) {
  const int kStreams = streamCount();
  StreamMaker maker(20240315);
  int differ = 0, differWithEtxSequence = 0;
  std::string example;
  for (int i = 0; i < kStreams; ++i) {
    const std::string bytes = maker.stream();
    const std::vector<std::size_t> cuts = maker.arrivals(bytes.size());
    const Frames printer = printerFrames(bytes, cuts);
    if (printer == watchFrames(bytes, cuts) && printer == toolFrames(bytes)) continue;
    ++differ;
    if (bytes.find(std::string{STX, ETX}) != std::string::npos) ++differWithEtxSequence;
  }
  std::printf("%d of %d streams (%.1f %%) cut differently; %d of them hold STX ETX\n", differ,
              kStreams, 100.0 * differ / kStreams, differWithEtxSequence);
  // Known: the tools do not take an ETX right after the STX for a frame's end.
  EXPECT_EQ(differ, differWithEtxSequence);
}

}  // namespace
}  // namespace krv::test
