/*
 * Cuts raw serial bytes into frames and splits those into their parts. cutRequest finds one frame
 * in the host's stream and readRequest splits it; readReply does both steps for the printer's
 * side. Nothing is kept between calls: after a complete or malformed result the caller drops
 * `used` bytes, and after an incomplete one, where `used` is 0, it calls again with the same bytes
 * and more. Expected check characters are stored beside the received ones, and a mismatch does not
 * make a read fail.
 */
#include "link/reply_reading.h"

#include <algorithm>

#include "link/protocol.h"

namespace krv {
namespace {

// Copies the views splitFields returns, so the parts stay valid after the caller's buffer is gone.
std::vector<std::string> cutFields(std::string_view text) {
  const std::vector<std::string_view> fields = splitFields(text);
  return {fields.begin(), fields.end()};
}

// "ERROR n": the field number, or -1 for any other text.
int errorField(std::string_view answer) {
  constexpr std::string_view kError = "ERROR ";
  // One to three characters must follow the prefix: "ERROR 12" gives 12, while "ERROR " and "ERROR
  // 1234" give -1. This also keeps n at 999 or less.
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

RequestReading readRequest(std::string_view frame) {
  RequestReading r;
  if (frame.size() < 3 || frame[0] != STX) {
    r.problem = "a request starts with STX, a sequence character and its payload";
    return r;
  }
  // Searching from index 2 keeps a sequence character that equals ETX from ending the payload. An
  // ETX right at index 2 means an empty payload, and `command` stays -1.
  const std::size_t etx = frame.find(ETX, 2);
  if (etx == std::string_view::npos) {
    r.problem = "no ETX after the payload";
    return r;
  }
  RequestParts& p = r.parts;
  p.sequence = frame[1];
  const std::string_view payload = frame.substr(2, etx - 2);
  if (!payload.empty()) p.command = static_cast<unsigned char>(payload[0]);
  p.fields = cutFields(payload);
  p.check = std::string(frame.substr(etx + 1));
  // The mask drops what a host's four digits cannot carry: a sum of 1023F is expected as "023F".
  p.expectedCheck = checkDigits(byteSum(frame.substr(0, etx + 1)) & 0xFFFF);
  r.ok = true;
  return r;
}

RequestCut cutRequest(std::string_view bytes, bool atEnd) {
  RequestCut cut;
  std::size_t stx = bytes.find(STX);
  for (;;) {
    if (stx == std::string_view::npos) {
      // Bytes without a usable STX are handed over as stray only once the line has ended. Until
      // then nothing is consumed, and empty input stays incomplete even at the end.
      if (atEnd && !bytes.empty()) {
        cut.status = ReadStatus::malformed;
        cut.stray = std::string(bytes);
        cut.used = bytes.size();
      }
      return cut;
    }
    const std::size_t etx = bytes.find(ETX, stx + 2);
    // The printer starts over at an STX before the ETX, and gives up a
    // frame whose ETX does not come within its length.
    const std::size_t restart = bytes.find(STX, stx + 1);
    const std::size_t limit = stx + kMaxFrame;
    // npos is the largest value, so this also holds when a second STX is there and no ETX has come
    // yet.
    if (restart < etx && restart <= limit) {
      stx = restart;
      continue;
    }
    if (etx == std::string_view::npos && bytes.size() <= limit) {
      if (!atEnd) return cut;
      cut.status = ReadStatus::malformed;
      cut.stray = std::string(bytes);
      cut.used = bytes.size();
      return cut;
    }
    // With stx at 0, an ETX at index 259 is accepted and one at 260 gives the frame up. The search
    // resumes at the next STX; if there is none, the top of the loop ends it.
    if (etx == std::string_view::npos || etx >= limit) {
      stx = restart;
      continue;
    }
    std::size_t end = etx + 1;
    while (end < bytes.size() && end - (etx + 1) < 4 && bytes[end] != STX) ++end;
    if (end == bytes.size() && end - (etx + 1) < 4 && !atEnd) return cut;
    cut.status = ReadStatus::complete;
    // Everything ahead of the accepted STX goes here, frames given up on the way included.
    cut.stray = std::string(bytes.substr(0, stx));
    cut.frame = std::string(bytes.substr(stx, end - stx));
    cut.used = end;
    return cut;
  }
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
    // Only the bytes before the second STX are used up, so the next read begins exactly at the new
    // frame.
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
  // Without a second FS, fs2 is npos and substr takes all the rest as the status word.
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
  // The sum decides how many digits to take: 12345 has five, 0A3F four. Stopping at a character
  // that is not hex leaves the DC2 or STX of a following reply unread.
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
