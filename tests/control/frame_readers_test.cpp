// The one frame reader against the printer's framing as it was before it
// (the wire must not change), and the printer's framer, the line watch and
// the tools fed the same random byte streams: where they cut a stream
// differently, a tool that checks the simulator reads a host otherwise than
// the simulator does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "control/line_watch.h"
#include "link/frame_reading.h"
#include "link/framer.h"
#include "link/protocol.h"
#include "link/trace.h"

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
    for (int i = 0; i < pieces; ++i) {
      const int kind = pick(0, 40);
      out += kind == 0 ? flood() : kind < 8 ? noise() : frame();
    }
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

  // Longer than a frame: one byte over and over, or noise.
  std::string flood() {
    const auto length = static_cast<std::size_t>(pick(200, 700));
    if (pick(0, 1) == 0) return std::string(length, controlByte());
    std::string n;
    while (n.size() < length) n += static_cast<char>(pick(0, 255));
    return n;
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

// The printer's framer as it was written before the one reader, kept as
// the reference for what the printer does on the wire.
class ReferenceFramer {
 public:
  void append(std::string_view bytes) { rx_.append(bytes); }
  std::optional<Request> next() {
    const std::size_t etx = cutToFrame();
    if (etx == std::string::npos) return std::nullopt;
    Request request{rx_.substr(0, 4), etx > 2 ? rx_.substr(2, etx - 2) : std::string(), etx + 5};
    rx_.erase(0, etx);
    if (rx_.size() > Framer::kMaxPending) rx_.resize(Framer::kMaxPending);
    return request;
  }
  const std::string& rxBuffer() const { return rx_; }

 private:
  std::size_t cutToFrame() {
    for (;;) {
      const std::size_t stx = rx_.find(STX);
      if (stx == std::string::npos) {
        if (rx_.size() > Framer::kMaxNoise) rx_.erase(0, rx_.size() - Framer::kMaxNoise);
        return std::string::npos;
      }
      rx_.erase(0, stx);
      std::size_t etx = rx_.find(ETX, 1);
      const std::size_t restart =
          rx_.rfind(STX, etx == std::string::npos ? std::string::npos : etx - 1);
      if (restart != std::string::npos && restart >= 1) {
        rx_.erase(0, restart);
        etx = rx_.find(ETX, 1);
      }
      if (etx != std::string::npos && etx < kMaxFrame) return etx;
      if (etx == std::string::npos && rx_.size() < kMaxFrame) return std::string::npos;
      const std::size_t next = rx_.find(STX, 1);
      if (next == std::string::npos) {
        rx_.clear();
        return std::string::npos;
      }
      rx_.erase(0, next);
    }
  }

  std::string rx_;
};

// 20,000 streams by default; KRV_RANDOM_STREAMS asks for more.
int streamCount() {
  const char* asked = std::getenv("KRV_RANDOM_STREAMS");
  return asked ? std::atoi(asked) : 20000;
}

TEST(FrameReaders, ThePrinterFramesAsItDidBefore) {
  StreamMaker maker(19700101);
  for (int i = 0; i < streamCount(); ++i) {
    const std::string bytes = maker.stream();
    Framer framer;
    ReferenceFramer reference;
    std::size_t from = 0;
    for (const std::size_t to : maker.arrivals(bytes.size())) {
      framer.append(std::string_view(bytes).substr(from, to - from));
      reference.append(std::string_view(bytes).substr(from, to - from));
      from = to;
      for (;;) {
        const std::optional<Request> got = framer.next();
        const std::optional<Request> was = reference.next();
        ASSERT_EQ(got.has_value(), was.has_value()) << traceText(bytes);
        // What the debug trace shows as the receive buffer, too.
        ASSERT_EQ(framer.rxBuffer(), reference.rxBuffer()) << traceText(bytes);
        if (!got) break;
        ASSERT_EQ(got->head, was->head) << traceText(bytes);
        ASSERT_EQ(got->payload, was->payload) << traceText(bytes);
        ASSERT_EQ(got->lineBytes, was->lineBytes) << traceText(bytes);
      }
    }
  }
}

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

// As explain, replay and the tap read a recording: the whole stream at once.
Frames toolFrames(const std::string& bytes) {
  Frames out;
  for (std::size_t at = 0; at < bytes.size();) {
    const RequestReading r = readRequest(std::string_view(bytes).substr(at), true);
    if (r.status == ReadStatus::complete) out.emplace_back(r.parts.frame);
    at += r.used;
  }
  return out;
}

TEST(FrameReaders, CutRandomStreamsAlike) {
  const int streams = streamCount();
  StreamMaker maker(20240315);
  int differ = 0;
  for (int i = 0; i < streams; ++i) {
    const std::string bytes = maker.stream();
    const std::vector<std::size_t> cuts = maker.arrivals(bytes.size());
    const Frames printer = printerFrames(bytes, cuts);
    const Frames watch = watchFrames(bytes, cuts);
    const Frames tools = toolFrames(bytes);
    if (printer == watch && printer == tools) continue;
    if (++differ <= 3) ADD_FAILURE() << "cut differently: " << traceText(bytes);
  }
  std::printf("%d of %d streams (%.1f %%) cut differently\n", differ, streams,
              100.0 * differ / streams);
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace krv::test
