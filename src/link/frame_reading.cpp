#include "link/frame_reading.h"

#include <algorithm>

#include "link/protocol.h"

namespace krv {
namespace {

std::vector<std::string> cutFields(std::string_view text) {
  const std::vector<std::string_view> fields = splitFields(text);
  return {fields.begin(), fields.end()};
}

// "ERROR n": the field number, or -1 for any other text.
int errorField(std::string_view answer) {
  constexpr std::string_view kError = "ERROR ";
  if (answer.size() <= kError.size() || answer.size() > kError.size() + 3 ||
      answer.substr(0, kError.size()) != kError) {
    return -1;
  }
  int n = 0;
  for (const char c : answer.substr(kError.size())) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

ReplyReading malformed(std::size_t used, std::string problem) {
  ReplyReading r;
  r.status = ReplyReading::Status::malformed;
  r.used = used;
  r.problem = std::move(problem);
  return r;
}

}  // namespace

std::vector<std::string_view> RequestParts::fields() const {
  return splitFields(payload());
}

std::string RequestParts::expectedCheck() const {
  return checkDigits(byteSum(frame) & 0xFFFF);
}

RequestReading readRequest(std::string_view bytes, bool atEnd) {
  RequestReading r;
  const auto skip = [&r](Skipped what, std::size_t n) {
    r.status = ReadStatus::malformed;
    r.skipped = what;
    r.used = n;
    return r;
  };
  if (bytes.empty()) return r;
  if (bytes[0] != STX) return skip(Skipped::noise, std::min(bytes.find(STX), bytes.size()));

  // A frame's length is all there is to look at (an STX flood costs one
  // step a byte); the ETX only before the next STX.
  const std::string_view window = bytes.substr(0, kMaxFrame);
  const std::size_t restart = window.find(STX, 1);
  const std::size_t etx = window.substr(0, restart).find(ETX, 1);
  if (etx == std::string_view::npos) {
    if (restart != std::string_view::npos) return skip(Skipped::cutShort, restart);
    if (window.size() == kMaxFrame) {
      // Given up; what follows it up to the next STX goes with it.
      return skip(Skipped::tooLong, std::min(bytes.find(STX, kMaxFrame), bytes.size()));
    }
    return atEnd ? skip(Skipped::unfinished, bytes.size()) : r;
  }

  std::size_t check = etx + 1;
  while (check < bytes.size() && check - (etx + 1) < 4 && bytes[check] != STX) ++check;
  r.status = ReadStatus::complete;
  r.used = check;
  r.checked = check - (etx + 1) == 4 || check < bytes.size() || atEnd;
  r.parts.frame = bytes.substr(0, etx + 1);
  r.parts.head = bytes.substr(0, kEchoedHead);
  r.parts.check = bytes.substr(etx + 1, check - (etx + 1));
  return r;
}

ReplyReading readReply(std::string_view bytes, bool atEnd, std::size_t echoLength) {
  const std::size_t stx = bytes.find(STX);
  if (stx == std::string_view::npos) {
    if (!atEnd) return ReplyReading{};
    return malformed(bytes.size(), bytes.empty() ? "no reply" : "no STX in the reply's bytes");
  }
  ReplyReading r;
  ReplyParts& p = r.parts;
  for (const char c : bytes.substr(0, stx)) {
    if (c == DC2) {
      ++p.dc2;
    } else {
      p.stray.push_back(c);
    }
  }

  const std::string_view frame = bytes.substr(stx);
  const std::size_t bodyAt = echoLength;
  // The reply's own ETX comes after the echo, whatever the echo holds.
  const std::size_t etx = frame.size() > bodyAt ? frame.find(ETX, bodyAt) : std::string_view::npos;
  // Another STX before the ETX: this frame was cut short and a new one
  // began (no echo holds a second STX: the printer starts over at one).
  const std::size_t restart = frame.find(STX, 1);
  if (restart != std::string_view::npos && restart < etx) {
    return malformed(stx + restart, "a reply cut short by the next STX");
  }
  if (etx == std::string_view::npos) {
    if (frame.size() > kMaxReply) return malformed(bytes.size(), "no ETX within a reply's length");
    if (atEnd) return malformed(bytes.size(), "the reply ends before its ETX");
    return ReplyReading{};
  }
  if (etx + 1 > kMaxReply) return malformed(stx + etx + 1, "no ETX within a reply's length");

  p.echo = std::string(frame.substr(0, bodyAt));
  const std::string_view body = frame.substr(bodyAt, etx - bodyAt);
  const std::size_t fs1 = body.find(FS);
  if (fs1 == std::string_view::npos) {
    return malformed(stx + etx + 1, "no FS after the printer status word");
  }
  p.printerStatus = std::string(body.substr(0, fs1));
  const std::string_view rest = body.substr(fs1 + 1);
  const std::size_t fs2 = rest.find(FS);
  p.fiscalStatus = std::string(rest.substr(0, fs2));
  if (fs2 == std::string_view::npos) {
    p.kind = ReplyParts::Kind::done;
  } else {
    const std::string_view answer = rest.substr(fs2 + 1);
    p.error = errorField(answer);
    if (p.error >= 0) {
      p.kind = ReplyParts::Kind::refused;
    } else {
      p.kind = ReplyParts::Kind::data;
      p.fields = cutFields(answer);
    }
  }

  p.expectedCheck = checkDigits(byteSum(frame.substr(0, etx + 1)));
  std::size_t end = etx + 1;
  while (end < frame.size() && end - (etx + 1) < p.expectedCheck.size() &&
         hexValue(frame[end]) >= 0) {
    ++end;
  }
  // Digits still to come: wait for them unless the line has ended.
  if (end == frame.size() && end - (etx + 1) < p.expectedCheck.size() && !atEnd) {
    return ReplyReading{};
  }
  p.check = std::string(frame.substr(etx + 1, end - (etx + 1)));
  r.status = ReplyReading::Status::complete;
  r.used = stx + end;
  return r;
}

}  // namespace krv
