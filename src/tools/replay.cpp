#include "tools/replay.h"

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/memory_store.h"
#include "engine/simulator.h"
#include "journal/regional.h"
#include "journal/settable_clock.h"
#include "line/serial_port_line.h"
#include "link/frame_reading.h"
#include "link/protocol.h"
#include "link/reply_pairing.h"
#include "link/trace.h"
#include "net/asio.h"
#include "platform/address.h"
#include "platform/path_text.h"
#include "platform/port_setup.h"
#include "platform/system_clock.h"
#include "session/options.h"
#include "text/catalog.h"
#include "tools/explain.h"
#include "tools/trace_file.h"

namespace krv {
namespace {

// How long a running printer is given for a reply the recording holds.
constexpr std::chrono::milliseconds kReplyWait{2000};

// Where each arrival of one direction starts in the bytes run together.
struct Stream {
  std::string bytes;
  struct Piece {
    std::size_t at;
    std::size_t line;
    long long ms;
  };
  std::vector<Piece> pieces;

  void add(const TraceEntry& e) {
    pieces.push_back({bytes.size(), e.line, e.ms});
    bytes += e.data;
  }
  // The piece that holds byte `at`.
  const Piece& pieceAt(std::size_t at) const {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), at,
                               [](std::size_t a, const Piece& p) { return a < p.at; });
    return *std::prev(it);
  }
};

struct Sent {
  std::string frame;
  std::string head;  // what its reply echoes
  int command = -1;
  char query = '\0';
  std::size_t answerableAt = 0;  // bytes of the host's stream once its ETX is in
  std::size_t line = 0;
  long long ms = 0;
};

struct Reply {
  ReplyParts parts;
  std::string bytes;
  std::size_t line = 0;  // 0: replayed
  std::size_t end = 0;   // where it ends in the printer's bytes
};

std::vector<Sent> requestsOf(const Stream& host) {
  std::vector<Sent> sent;
  std::size_t at = 0;
  while (at < host.bytes.size()) {
    const RequestReading r = readRequest(std::string_view(host.bytes).substr(at), true);
    if (r.status == ReadStatus::complete) {
      const RequestParts& p = r.parts;
      Sent s;
      s.frame = std::string(p.frame) + std::string(p.check);
      s.head = p.head;
      s.command = p.command();
      const std::vector<std::string_view> fields = p.fields();
      if (fields.size() > 1 && !fields[1].empty()) s.query = fields[1][0];
      s.answerableAt = at + p.frame.size();
      const Stream::Piece& piece = host.pieceAt(s.answerableAt - 1);
      s.line = piece.line;
      s.ms = piece.ms;
      sent.push_back(std::move(s));
    }
    at += std::max<std::size_t>(r.used, 1);
  }
  return sent;
}

std::vector<Reply> repliesOf(std::string_view bytes, const Stream* recorded) {
  std::vector<Reply> replies;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ReplyReading r = readReply(bytes.substr(at), true);
    if (r.status == ReadStatus::complete) {
      Reply reply{r.parts,
                  std::string(bytes.substr(at + r.parts.dc2 + r.parts.stray.size(),
                                           r.used - r.parts.dc2 - r.parts.stray.size())),
                  recorded ? recorded->pieceAt(at + r.used - 1).line : 0, at + r.used};
      replies.push_back(std::move(reply));
    }
    at += std::max<std::size_t>(r.used, 1);
  }
  return replies;
}

// Complete replies in a stream that grows, counted once each.
class ReplyCount {
 public:
  std::size_t in(const std::string& bytes) {
    for (;;) {
      const ReplyReading r = readReply(std::string_view(bytes).substr(at_));
      if (r.status == ReadStatus::incomplete) return count_;
      if (r.status == ReadStatus::complete) ++count_;
      at_ += std::max<std::size_t>(r.used, 1);
    }
  }

 private:
  std::size_t at_ = 0;
  std::size_t count_ = 0;
};

// Each reply given to the frame it answers, as every watcher of a line
// pairs them; `sentBefore(r)` is how many frames had been sent when reply
// r came. -1: no reply.
std::vector<int> answered(const std::vector<Sent>& sent, const std::vector<Reply>& replies,
                          const std::function<std::size_t(const Reply&)>& sentBefore,
                          std::vector<int>& unmatched) {
  struct Waiting {
    std::string head;
    std::size_t frame;
  };
  // A trace is read whole: no frame is given up for the number waiting.
  ReplyPairing<Waiting> pairing(sent.size() + 1);
  std::vector<int> replyFor(sent.size(), -1);
  std::size_t k = 0;
  for (std::size_t r = 0; r < replies.size(); ++r) {
    for (const std::size_t before = sentBefore(replies[r]); k < before && k < sent.size(); ++k) {
      pairing.sent({sent[k].head, k});
    }
    const auto paired = pairing.replied(replies[r].parts.echo);
    if (paired.request) {
      replyFor[paired.request->frame] = static_cast<int>(r);
    } else {
      unmatched.push_back(static_cast<int>(r));
    }
  }
  return replyFor;
}

std::string answerText(const ReplyParts& p, int command) {
  switch (p.kind) {
    case ReplyParts::Kind::done:
      return "done";
    case ReplyParts::Kind::refused:
      return "ERROR " + std::to_string(p.error) + " (" +
             errorMeaning(command < 0 ? 0 : static_cast<unsigned char>(command), p.error) + ")";
    case ReplyParts::Kind::data:
      return std::to_string(p.fields.size()) + (p.fields.size() == 1 ? " value" : " values");
  }
  return {};
}

// What differs between the replayed reply and the recorded one, readings
// of the printer's clock left out.
std::vector<std::string> differences(const Sent& sent, const ReplyParts& got,
                                     const ReplyParts& was) {
  std::vector<std::string> out;
  const auto differ = [&out](const std::string& what, const std::string& a, const std::string& b) {
    if (a != b) out.push_back(what + " " + a + ", recorded " + b);
  };
  differ("DC2 bytes", std::to_string(got.dc2), std::to_string(was.dc2));
  differ("bytes ahead of the reply", frameNotation(got.stray), frameNotation(was.stray));
  differ("echo", frameNotation(got.echo), frameNotation(was.echo));
  differ("printer status word", frameNotation(got.printerStatus), frameNotation(was.printerStatus));
  differ("fiscal status word", frameNotation(got.fiscalStatus), frameNotation(was.fiscalStatus));
  differ("answer", answerText(got, sent.command), answerText(was, sent.command));
  bool clockDiffers = false;
  if (got.kind == ReplyParts::Kind::data && was.kind == ReplyParts::Kind::data &&
      got.fields.size() == was.fields.size() && sent.command >= 0) {
    const std::vector<FieldInfo> named =
        answerFields(static_cast<unsigned char>(sent.command), sent.query, got.fields.size());
    for (std::size_t i = 0; i < got.fields.size(); ++i) {
      if (got.fields[i] == was.fields[i]) continue;
      if (i < named.size() && named[i].clock) {
        clockDiffers = true;
        continue;
      }
      const std::string name = i < named.size() ? " (" + std::string(named[i].name) + ")" : "";
      out.push_back("value " + std::to_string(i + 1) + name + " " + fieldText(got.fields[i]) +
                    ", recorded " + fieldText(was.fields[i]));
    }
  }
  // A clock reading changes the sum too: then only whether each is right.
  if (out.empty() && !clockDiffers) {
    differ("check characters", frameNotation(got.check), frameNotation(was.check));
  } else if (got.checkOk() != was.checkOk()) {
    out.push_back(std::string("check characters ") + (got.checkOk() ? "right" : "wrong") +
                  ", recorded " + (was.checkOk() ? "right" : "wrong"));
  }
  return out;
}

// A simulator of our own, in this process: a fresh printer or a folder's
// memory (read, never written), its clock held at the trace's start.
class SimulatorTarget : public ReplayTarget {
 public:
  SimulatorTarget(const LocalTime& clock, const std::vector<Fault>& faults)
      : clock_(clock), sim_(paper_, port_, clock_, regional_, store_) {
    sim_.resetForStart();
    for (const Fault& f : faults) sim_.shapedPort().addFault(f);
  }
  // Raises std::runtime_error for a memory that cannot be read whole.
  void load(const std::string& memoryText) {
    store_.replace(memoryText);
    sim_.loadFiscalMemory();
  }

  void send(std::string_view bytes) override { sim_.receive(bytes); }
  const std::string& await(const std::function<bool(const std::string&)>&) override {
    return port_.written;
  }

 private:
  struct Capture : Port {
    bool write(std::string_view bytes) override {
      written += bytes;
      return true;
    }
    std::string written;
  };
  struct Paper : JournalSink {
    void printLine(std::string_view) override {}
  };
  struct StillClock : Clock {
    explicit StillClock(const LocalTime& t) : time(t) {}
    LocalTime now() override { return time; }
    LocalTime time;
  };

  Paper paper_;
  Capture port_;
  StillClock clock_;
  FixedRegionalSettings regional_;
  TransientMemoryStore store_;
  Simulator sim_;
};

// A running krvsim: its host port, or its --listen endpoint.
class LineTarget : public ReplayTarget {
 public:
  // Returns why the line cannot be opened, or "".
  std::string openPort(const std::string& device, int baud) {
    serial_.emplace(io_);
    serial_->setRetryInterval(60 * 60 * 1000);  // no reopening: a replay ends
    serial_->setReceiver([this](std::string_view bytes) { written_ += bytes; });
    serial_->onLost = [this](const Failure& why) { lost_ = reasonText(Language::english, why); };
    const std::optional<Failure> why = serial_->open(device, baud);
    return why ? reasonText(Language::english, *why) : std::string();
  }
  std::string connect(const std::string& address) {
    std::string why;
    const auto where = parseListenAddress(address, Reach::anyExplicit, why);
    if (!where) return why;
    socket_.emplace(io_);
    ErrorCode ec;
    socket_->connect(where->endpoint, ec);
    if (ec) return ec.message();
    readSocket();
    return {};
  }
  const std::string& lost() const { return lost_; }

  void send(std::string_view bytes) override {
    if (serial_) {
      serial_->write(bytes);
    } else {
      ErrorCode ec;
      asio::write(*socket_, asio::buffer(bytes.data(), bytes.size()), ec);
      if (ec) lost_ = ec.message();
    }
    io_.restart();
    io_.poll();
  }

  const std::string& await(const std::function<bool(const std::string&)>& enough) override {
    const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
    io_.restart();
    while (!enough(written_) && lost_.empty() && std::chrono::steady_clock::now() < deadline) {
      io_.run_for(std::chrono::milliseconds(10));
      io_.restart();
    }
    return written_;
  }

 private:
  void readSocket() {
    socket_->async_read_some(asio::buffer(buffer_), [this](ErrorCode ec, std::size_t n) {
      if (ec) {
        lost_ = ec == asio::error::eof ? "the printer closed the connection" : ec.message();
        return;
      }
      written_.append(buffer_.data(), n);
      readSocket();
    });
  }

  asio::io_context io_;
  std::optional<SerialPortLine> serial_;
  std::optional<asio::generic::stream_protocol::socket> socket_;
  std::array<char, 4096> buffer_{};
  std::string written_;
  std::string lost_;
};

LocalTime traceClock(const Trace& trace) {
  if (const auto it = trace.header.find("clock"); it != trace.header.end()) {
    if (const auto t = parseLocalTime(it->second)) return *t;
  }
  SystemClock now;
  return now.now();
}

}  // namespace

ReplayOutcome replayTrace(const Trace& trace, const std::string& name, ReplayTarget& target,
                          ReplayTiming timing, std::ostream& out) {
  Stream host, printer;
  for (const TraceEntry& e : trace.entries) {
    if (e.kind == TraceEntry::Kind::fromHost && !e.data.empty()) host.add(e);
    if (e.kind == TraceEntry::Kind::toHost && !e.data.empty()) printer.add(e);
  }
  const std::vector<Sent> sent = requestsOf(host);
  const std::vector<Reply> recorded = repliesOf(printer.bytes, &printer);
  std::vector<int> strayRecorded;
  // A recorded reply came after the frames whose arrivals the trace holds
  // before it.
  const std::vector<int> recordedFor = answered(
      sent, recorded,
      [&sent](const Reply& r) {
        return static_cast<std::size_t>(
            std::ranges::partition_point(sent, [&r](const Sent& s) { return s.line < r.line; }) -
            sent.begin());
      },
      strayRecorded);

  // The host's arrivals as recorded, each once the printer has answered
  // the frames before it as it did then (or the target's time-out passed).
  const auto started = std::chrono::steady_clock::now();
  ReplyCount count;
  std::size_t k = 0, expected = 0;
  // After each arrival: how much the printer had written, and how many
  // frames it had been sent.
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  for (const Stream::Piece& piece : host.pieces) {
    if (timing == ReplayTiming::recorded) {
      std::this_thread::sleep_until(started +
                                    std::chrono::milliseconds(piece.ms - host.pieces.front().ms));
    }
    const std::size_t end = &piece == &host.pieces.back() ? host.bytes.size() : (&piece + 1)->at;
    target.send(std::string_view(host.bytes).substr(piece.at, end - piece.at));
    while (k < sent.size() && sent[k].answerableAt <= end) {
      if (recordedFor[k] >= 0) ++expected;
      ++k;
    }
    const std::string& written = target.await(
        [&count, expected](const std::string& bytes) { return count.in(bytes) >= expected; });
    progress.emplace_back(written.size(), k);
  }
  const std::vector<Reply> replayed =
      repliesOf(target.await([](const std::string&) { return true; }), nullptr);
  std::vector<int> strayReplayed;
  // A replayed reply came after the frames sent before the printer had
  // written it whole.
  const std::vector<int> replayedFor = answered(
      sent, replayed,
      [&progress, &sent](const Reply& r) {
        const auto after =
            std::ranges::partition_point(progress, [&r](const auto& p) { return p.first < r.end; });
        return after == progress.end() ? sent.size() : after->second;
      },
      strayReplayed);

  ReplayOutcome outcome;
  outcome.frames = sent.size();
  const auto report = [&](const Sent& s, const std::string& what, const std::string& got,
                          const std::string& was, const std::vector<std::string>& details) {
    ++outcome.differences;
    out << name << " line " << s.line << ", " << s.ms << " ms: " << commandTitle(s.command)
        << ", sequence '" << frameNotation(s.frame.substr(1, 1)) << "': " << what << "\n"
        << "  recorded: " << was << "\n"
        << "  replayed: " << got << "\n";
    for (const std::string& d : details) out << "  " << d << "\n";
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const int was = recordedFor[i], got = replayedFor[i];
    if (was < 0 && got < 0) continue;
    const std::string wasText = was < 0 ? "no reply"
                                        : frameNotation(recorded[was].bytes) + " (line " +
                                              std::to_string(recorded[was].line) + ")";
    const std::string gotText = got < 0 ? "no reply" : frameNotation(replayed[got].bytes);
    if (was < 0 || got < 0) {
      report(
          sent[i],
          got < 0 ? "no reply where the recording has one" : "a reply where the recording has none",
          gotText, wasText, {});
      continue;
    }
    const std::vector<std::string> details =
        differences(sent[i], replayed[got].parts, recorded[was].parts);
    if (!details.empty()) report(sent[i], "the reply differs", gotText, wasText, details);
  }
  for (const int r : strayReplayed) {
    ++outcome.differences;
    out << name << ": a reply to no frame sent: " << frameNotation(replayed[r].bytes) << "\n";
  }

  out << "replayed " << outcome.frames << (outcome.frames == 1 ? " frame" : " frames") << " of "
      << name << ": ";
  if (outcome.differences == 0) {
    out << "every reply as recorded (readings of the clock left out)\n";
  } else {
    out << outcome.differences << (outcome.differences == 1 ? " reply differs" : " replies differ")
        << "\n";
  }
  return outcome;
}

int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err) {
  const auto fail = [&err](const std::string& why) {
    err << "krvsim: " << why << "\n";
    return kUsageExit;
  };
  std::string why;
  const std::optional<Trace> trace = loadTrace(options.trace, why);
  if (!trace) return fail(why);
  const std::string name = pathText(options.trace);

  if (!options.port.empty() || !options.listen.empty()) {
    LineTarget line;
    why = options.port.empty() ? line.connect(options.listen)
                               : line.openPort(portDevice(options.port), options.baud);
    if (!why.empty()) {
      return fail("cannot reach " + (options.port.empty() ? options.listen : options.port) + ": " +
                  why);
    }
    const ReplayOutcome outcome = replayTrace(*trace, name, line, options.timing, out);
    if (!line.lost().empty()) return fail("the printer's line went away: " + line.lost());
    return outcome.differences == 0 ? 0 : 1;
  }

  SimulatorTarget sim(traceClock(*trace), options.faults);
  if (options.dir) {
    const std::filesystem::path file = *options.dir / Simulator::kMemoryFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + pathText(file));
    std::ostringstream text;
    text << in.rdbuf();
    try {
      sim.load(text.str());
    } catch (const std::exception& e) {
      return fail(pathText(file) + ": " + e.what());
    }
  }
  const ReplayOutcome outcome = replayTrace(*trace, name, sim, options.timing, out);
  return outcome.differences == 0 ? 0 : 1;
}

}  // namespace krv
