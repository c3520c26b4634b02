/*
 * Reads fault descriptions into Fault values and applies them to the frames and replies passing
 * through a ShapedPort. For each frame beginFrame() must come first: it resets the per-frame flags
 * and decides whether the command runs and whether its reply is lost. writeReply() then damages,
 * delays or splits that reply. Both walk the same list and count `remaining` down, leaving spent
 * faults in place at zero, and what goes out passes through held().
 */
#include "faults/faults.h"

#include <charconv>

#include "journal/journal.h"
#include "link/protocol.h"
#include "link/reply.h"

namespace krv {
namespace {

// Empty parts are kept and even empty text gives one part, so parts[0] can be read unchecked.
std::vector<std::string_view> splitColons(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = s.find(':', start);
    parts.push_back(s.substr(start, colon - start));
    if (colon == std::string_view::npos) return parts;
    start = colon + 1;
  }
}

// The whole text must be a number: from_chars takes no leading space or plus sign, overflow comes
// back in `ec`, and the end check refuses trailing characters.
std::optional<int> number(std::string_view s, int min) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < min) return std::nullopt;
  return v;
}

// "*" is for ever; otherwise a count of at least 1.
std::optional<int> count(std::string_view s) {
  if (s == "*") return -1;
  return number(s, 1);
}

}  // namespace

std::optional<Fault> parseFault(std::string_view text, std::string& error) {
  const auto parts = splitColons(text);
  const std::string_view kind = parts[0];
  Fault f;
  auto fail = [&](const std::string& why) -> std::optional<Fault> {
    error = "bad fault '" + std::string(text) + "': " + why;
    return std::nullopt;
  };
  // The count must be the last part. "delay:800:2:5" is refused, having 4 parts where 3 is the
  // most.
  auto optionalCount = [&](std::size_t at, int fallback) -> bool {
    if (parts.size() <= at) {
      f.remaining = fallback;
      return true;
    }
    const auto n = count(parts[at]);
    if (!n || parts.size() > at + 1) return false;
    f.remaining = *n;
    return true;
  };

  if (kind == "drop") {
    f.kind = Fault::Kind::drop;
    if (parts.size() != 2 || !count(parts[1])) return fail("expected drop:N");
    f.remaining = *count(parts[1]);
  } else if (kind == "drop-every") {
    f.kind = Fault::Kind::dropEvery;
    // At least 1, because beginFrame() divides by it.
    const auto n = parts.size() == 2 ? number(parts[1], 1) : std::nullopt;
    if (!n) return fail("expected drop-every:N");
    f.every = *n;
    f.remaining = -1;
  } else if (kind == "checksum") {
    f.kind = Fault::Kind::badChecksum;
    if (!optionalCount(1, 1)) return fail("expected checksum[:N]");
  } else if (kind == "delay" || kind == "split") {
    f.kind = kind == "delay" ? Fault::Kind::delay : Fault::Kind::split;
    const auto ms = parts.size() >= 2 ? number(parts[1], 0) : std::nullopt;
    if (!ms || !optionalCount(2, 1)) return fail("expected " + std::string(kind) + ":MS[:N]");
    f.ms = *ms;
  } else if (kind == "error0") {
    f.kind = Fault::Kind::forceError0;
    if (parts.size() < 2 || parts[1].empty()) return fail("expected error0:C[:N]");
    const std::optional<unsigned char> command = parseCommandName(parts[1]);
    if (command) {
      f.command = *command;
    } else if (parts[1][0] == '#') {
      return fail("the command code must be #0 to #255");
    } else {
      return fail("the command is one character, or #code");
    }
    if (!optionalCount(2, -1)) return fail("expected error0:C[:N]");
  } else if (kind == "busy") {
    f.kind = Fault::Kind::busy;
    if (parts.size() < 2 || parts[1].size() != 4)
      return fail("expected busy:WORD[:N], WORD of 4 characters");
    f.status = std::string(parts[1]);
    if (!optionalCount(2, 1)) return fail("expected busy:WORD[:N]");
  } else {
    return fail("unknown kind (drop, drop-every, checksum, delay, split, error0, busy)");
  }
  return f;
}

std::string faultText(const Fault& f) {
  const std::string left = f.remaining < 0 ? "*" : std::to_string(f.remaining);
  switch (f.kind) {
    case Fault::Kind::drop:
      return "drop:" + left;
    case Fault::Kind::dropEvery:
      return "drop-every:" + std::to_string(f.every);
    case Fault::Kind::badChecksum:
      return "checksum:" + left;
    case Fault::Kind::delay:
      return "delay:" + std::to_string(f.ms) + ":" + left;
    case Fault::Kind::split:
      return "split:" + std::to_string(f.ms) + ":" + left;
    case Fault::Kind::forceError0: {
      // The colon separates the parts here, so it is written by its code.
      const std::string c =
          f.command == ':' ? "#58" : commandName(static_cast<unsigned char>(f.command));
      return "error0:" + c + ":" + left;
    }
    case Fault::Kind::busy:
      return "busy:" + f.status + ":" + left;
  }
  return {};
}

// Faults are tried in the order they were added, and several may strike one frame. A drop leaves
// `run` true, so the command can still print and change the memory while the host gets no reply.
FrameVerdict ShapedPort::beginFrame(std::string_view payload) {
  firstWrite_ = true;
  dropThisReply_ = false;
  FrameVerdict verdict;
  for (Fault& f : faults_) {
    if (f.remaining == 0) continue;
    bool strikes = false;
    switch (f.kind) {
      case Fault::Kind::drop:
        strikes = true;
        break;
      case Fault::Kind::dropEvery:
        // Counts each frame, dropped or not: with N = 3, frames 3, 6 and 9 lose their replies.
        strikes = ++f.seen % f.every == 0;
        break;
      case Fault::Kind::forceError0:
        // A frame that an earlier fault already answers does not use up this one's count.
        strikes =
            verdict.run && !payload.empty() && static_cast<unsigned char>(payload[0]) == f.command;
        break;
      case Fault::Kind::busy:
        strikes = verdict.run;
        break;
      default:
        break;  // these act on the reply
    }
    if (!strikes) continue;
    if (f.remaining > 0) --f.remaining;
    switch (f.kind) {
      case Fault::Kind::drop:
      case Fault::Kind::dropEvery:
        dropThisReply_ = true;
        say(std::string(faultLine::kNoReply));
        break;
      case Fault::Kind::forceError0:
        verdict.run = false;
        verdict.answer = Answer::refused(0);
        say(std::string(faultLine::kError0));
        break;
      case Fault::Kind::busy:
        verdict.run = false;
        verdict.answer = Answer::done();
        verdict.statusOverride = f.status;
        say(faultLine::busy(f.status));
        break;
      default:
        break;
    }
  }
  return verdict;
}

ReplyFate ShapedPort::writeReply(std::string reply) {
  // Returning before the loop lets checksum, delay and split faults keep their counts for a later
  // reply.
  if (dropThisReply_) {
    dropThisReply_ = false;
    return ReplyFate::dropped;  // lost on the line: nothing to report to the user
  }
  int delayMs = 0;
  // Minus one means no split; 0 is a valid pause and still sends two pieces.
  int splitMs = -1;
  for (Fault& f : faults_) {
    if (f.remaining == 0) continue;
    switch (f.kind) {
      case Fault::Kind::badChecksum: {
        // What follows the last ETX is replaced by the checksum of a longer text; the rest of the
        // reply stays intact.
        const std::size_t etx = reply.rfind(ETX);
        const std::string wrong = replyChecksum(reply.substr(0, etx + 1) + "x");
        reply.replace(etx + 1, std::string::npos, wrong);
        say(std::string(faultLine::kBadChecksum));
        break;
      }
      case Fault::Kind::delay:
        // Delays add up, so 200 and 300 give 500 ms, whereas the last of several splits wins.
        delayMs += f.ms;
        say(faultLine::delayed(f.ms));
        break;
      case Fault::Kind::split:
        splitMs = f.ms;
        say(faultLine::split(f.ms));
        break;
      default:
        // Skips the countdown below, since beginFrame() does the counting for these kinds.
        continue;
    }
    if (f.remaining > 0) --f.remaining;
  }
  bool queued = false;
  if (splitMs < 0) {
    queued = held(delayMs, reply);
  } else {
    const std::size_t half = reply.size() / 2;
    const bool first = held(delayMs, std::string_view(reply).substr(0, half));
    // held() stands before `first` so that the second half is still offered when the first was
    // refused.
    queued = held(splitMs, std::string_view(reply).substr(half)) && first;
  }
  return queued ? ReplyFate::sent : ReplyFate::notQueued;
}

std::size_t ShapedPort::activeFaults() const {
  std::size_t n = 0;
  for (const Fault& f : faults_) n += f.remaining != 0 ? 1 : 0;
  return n;
}

// Latency is added only to the first write after beginFrame(). With a latency of 16 and a delay of
// 800 the reply waits 816 ms, or 800 if DC2 bytes went out before it.
bool ShapedPort::held(int extraMs, std::string_view bytes) {
  const int delay = extraMs + (firstWrite_ ? latencyMs_ : 0);
  firstWrite_ = false;
  return delay > 0 ? out_.writeAfter(delay, bytes) : out_.write(bytes);
}

// Raw writes ignore the drop flag, so a report's DC2 bytes are still passed on when its reply is
// dropped.
bool ShapedPort::write(std::string_view bytes) {
  return held(0, bytes);
}

bool ShapedPort::writeAfter(int delayMs, std::string_view bytes) {
  return held(delayMs, bytes);
}

}  // namespace krv
