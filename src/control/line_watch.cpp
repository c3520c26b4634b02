#include "control/line_watch.h"

#include <algorithm>
#include <vector>

#include "link/frame_reading.h"
#include "link/protocol.h"
#include "link/trace.h"

namespace krv {
namespace {

std::string quoted(char c) {
  const std::string shown = traceText(std::string_view(&c, 1));
  return "'" + shown + "'";
}

// How many bytes of a run outside frames its finding shows.
constexpr std::size_t kShownBytes = 32;

}  // namespace

void LineWatch::find(std::string_view kind, const std::string& text) {
  ++findings_[std::string(kind)];
  if (onFinding) onFinding(kind, text);
}

void LineWatch::outside(std::string_view bytes) {
  runBytes_ += bytes.size();
  runShown_.append(bytes.substr(0, kShownBytes - std::min(kShownBytes, runShown_.size())));
}

// A run of bytes outside frames is one finding however long it lasts (a
// flood of STX bytes is a million frames begun and given up): said when a
// frame ends it, when the host goes quiet, or when a frame too long is.
void LineWatch::endRun() {
  if (runBytes_ == 0) return;
  if (checks_) {
    find("noise", std::to_string(runBytes_) + " bytes fuera de un cuadro: " + traceText(runShown_) +
                      (runShown_.size() < runBytes_ ? "..." : ""));
  }
  runBytes_ = 0;
  runShown_.clear();
}

void LineWatch::received(std::string_view bytes, bool replyGoingOut) {
  request_.append(bytes);
  // Taken bytes leave the buffer once, at the end: a flood is one pass.
  std::size_t at = 0;
  while (at < request_.size()) {
    if (!headSeen_) {
      headSeen_ = true;  // a frame starts here (noise is taken first)
      overlapped_ = replyGoingOut;
    }
    const RequestReading r = readRequest(std::string_view(request_).substr(at));
    if (r.status == ReadStatus::incomplete) break;
    if (r.status == ReadStatus::complete) {
      discarding_ = false;
      if (!announced_) {
        announced_ = true;
        endRun();
        if (checks_ && overlapped_) {
          find("overlap", "comando enviado mientras salia la respuesta anterior");
        }
        if (onRequest) onRequest(r.parts.frame);
      }
      if (!r.checked) break;  // its check characters are still coming
      requestDone(r.parts);
      announced_ = false;
    } else if (r.skipped == Skipped::tooLong) {
      endRun();
      if (checks_) {
        find("length", "cuadro de m\xE1s de " + std::to_string(kMaxFrame) + " bytes, descartado");
      }
      // What comes up to the next STX is the rest of it, not more noise.
      discarding_ = at + r.used == request_.size();
    } else {
      if (!discarding_) outside(std::string_view(request_).substr(at, r.used));
      if (at + r.used < request_.size()) discarding_ = false;
    }
    at += r.used;
    headSeen_ = false;
  }
  request_.erase(0, at);
}

void LineWatch::requestDone(const RequestParts& request) {
  if (!checks_) return;
  // A host sends the low 16 bits of its byte sum, in four digits.
  const std::string expected = request.expectedCheck();
  if (request.check != expected) {
    find("checksum", "caracteres de control " +
                         (request.check.empty() ? "ausentes" : traceText(request.check)) +
                         ", se esperaban " + expected);
  }
  // The byte after the STX, the ETX of a frame with nothing in it too.
  const int seq = static_cast<unsigned char>(request.frame[1]);
  // Printers count on a printable sequence character; a control byte or
  // one past 0x7F there is taken for something else.
  if (request.sequence() >= 0 && (seq < 0x20 || seq > 0x7F)) {
    find("sequence", "secuencia " + quoted(static_cast<char>(seq)) + " fuera de 0x20-0x7F");
  }
  if (seq == lastSeq_) {
    find("sequence",
         "secuencia " + quoted(static_cast<char>(seq)) + " repetida del cuadro anterior");
  }
  lastSeq_ = seq;
  checkFields(request);
}

void LineWatch::checkFields(const RequestParts& request) {
  const std::string_view payload = request.payload();
  if (payload.empty()) return;
  const std::vector<std::string_view> fields = request.fields();
  const char command = payload[0];
  for (const FieldLimit& limit : kFieldLimits) {
    if (static_cast<char>(limit.command) != command || limit.field >= fields.size()) continue;
    const std::size_t length = fields[limit.field].size();
    if (length > limit.longest) {
      find("field", "campo " + std::to_string(limit.field) + " de " + quoted(command) + " con " +
                        std::to_string(length) + " caracteres; el limite es " +
                        std::to_string(limit.longest));
    }
  }
}

void LineWatch::sent(std::string_view bytes) {
  reply_.append(bytes);
  for (;;) {
    // Only a reply's frame is an event: the DC2 bytes ahead of it are not.
    reply_.erase(0, std::min(reply_.find(STX), reply_.size()));
    if (reply_.empty()) return;
    const ReplyReading r = readReply(reply_);
    if (r.status == ReadStatus::incomplete) return;
    if (r.status == ReadStatus::complete && onReply) {
      onReply(std::string_view(reply_).substr(0, r.used));
    }
    reply_.erase(0, std::max<std::size_t>(r.used, 1));
  }
}

std::string LineWatch::summary() const {
  std::string out;
  for (const auto& [kind, n] : findings_) {
    out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
  }
  return out.empty() ? "none" : out;
}

}  // namespace krv
