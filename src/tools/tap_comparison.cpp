#include "tools/tap_comparison.h"

#include <algorithm>

#include "link/frame_reading.h"
#include "link/protocol.h"
#include "link/trace.h"

namespace krv {
namespace {

// The command as people name it; the status queries and reports with the
// letter that chooses what they answer, since their answers differ in
// layout ("8N", "9Z").
std::string commandKey(std::string_view payload) {
  if (payload.empty()) return "(empty)";
  const auto c = static_cast<unsigned char>(payload[0]);
  std::string key = commandName(c);
  const bool chosenByLetter = c == static_cast<unsigned char>(CommandCode::status) ||
                              c == static_cast<unsigned char>(CommandCode::report);
  if (chosenByLetter && payload.size() >= 3 && payload[1] == FS) {
    key += commandName(static_cast<unsigned char>(payload[2]));
  }
  return key;
}

std::string answerText(const ReplyParts& p) {
  switch (p.kind) {
    case ReplyParts::Kind::done:
      return "done (no data field)";
    case ReplyParts::Kind::refused:
      return "ERROR " + std::to_string(p.error);
    case ReplyParts::Kind::data:
      break;
  }
  return std::to_string(p.fields.size()) + (p.fields.size() == 1 ? " field" : " fields");
}

std::size_t fieldCount(const ReplyParts& p) {
  return p.kind == ReplyParts::Kind::data ? p.fields.size() : 0;
}

}  // namespace

void TapComparison::request(const Request& request, std::string_view answer) {
  ++requests_;
  Waiting w;
  w.frame = requests_;
  w.command = commandKey(request.payload);
  w.head = request.head;
  w.answer = std::string(answer);
  const ReplyReading ours = readReply(answer, true, request.head.size());
  if (ours.status == ReplyReading::Status::complete) {
    w.parts = ours.parts;
    if (!request.payload.empty()) {
      const std::vector<std::string_view> fields = splitFields(request.payload);
      const char query = fields.size() > 1 && !fields[1].empty() ? fields[1][0] : '\0';
      w.named = answerFields(static_cast<unsigned char>(request.payload[0]), query,
                             w.parts.fields.size());
    }
  }
  if (const auto givenUp = waiting_.sent(std::move(w))) {
    differ(&*givenUp, kNoReply,
           "no reply before " + std::to_string(kMaxWaiting) + " later requests", {});
  }
}

void TapComparison::printerBytes(std::string_view bytes) {
  fromPrinter_.append(bytes);
  readReplies(false);
}

void TapComparison::finish() {
  readReplies(true);
  for (const Waiting& w : waiting_.finish())
    differ(&w, kNoReply, "no reply before the line ended", {});
}

void TapComparison::readReplies(bool atEnd) {
  while (!fromPrinter_.empty()) {
    if (fromPrinter_.find(STX) == std::string::npos && !atEnd) {
      // Nothing that starts a reply: keep the DC2 bytes that may come
      // ahead of one, count the rest as bytes outside replies.
      std::string kept;
      for (const char c : fromPrinter_) {
        if (c == DC2 && kept.size() < kMaxReply) {
          kept.push_back(c);
        } else {
          ++stray_;
        }
      }
      fromPrinter_ = std::move(kept);
      return;
    }
    const Waiting* oldest = waiting_.oldest();
    const std::size_t echo = oldest ? oldest->head.size() : kEchoedHead;
    const ReplyReading r = readReply(fromPrinter_, atEnd, echo);
    if (r.status == ReplyReading::Status::incomplete) return;
    const std::string_view taken = std::string_view(fromPrinter_).substr(0, r.used);
    if (r.status == ReplyReading::Status::malformed) {
      differ(nullptr, kMalformed, r.problem, taken);
    } else {
      stray_ += r.parts.stray.size();
      replied(taken, r.parts);
    }
    fromPrinter_.erase(0, std::max<std::size_t>(r.used, 1));
  }
}

void TapComparison::replied(std::string_view reply, const ReplyParts& p) {
  ++replies_;
  const auto paired = waiting_.replied(p.echo);
  if (!paired.request) {
    differ(nullptr, kExtraReply, "a reply with no request waiting", reply);
    return;
  }
  for (const Waiting& w : paired.unanswered) {
    differ(&w, kNoReply, "no reply; the printer answered a later request", {});
  }
  compare(*paired.request, p, reply);
}

void TapComparison::compare(const Waiting& w, const ReplyParts& p, std::string_view reply) {
  ++compared_;
  const ReplyParts& s = w.parts;
  if (p.echo != s.echo) {
    differ(&w, kEcho, "echo " + traceText(p.echo) + ", the simulator's " + traceText(s.echo),
           reply);
  }
  if (p.dc2 != s.dc2) {
    differ(
        &w, kDc2,
        std::to_string(p.dc2) + " DC2 ahead of the reply, the simulator's " + std::to_string(s.dc2),
        reply);
  }
  const bool refused = p.kind == ReplyParts::Kind::refused || s.kind == ReplyParts::Kind::refused;
  const bool errorDiffers = refused && (p.kind != s.kind || p.error != s.error);
  if (errorDiffers) {
    differ(&w, kError, answerText(p) + ", the simulator's " + answerText(s), reply);
  }
  if (p.printerStatus != s.printerStatus) {
    differ(&w, kStatus,
           "printer status " + traceText(p.printerStatus) + ", the simulator's " +
               traceText(s.printerStatus),
           reply);
  }
  // An error sets the error word; that is the error's difference, not one
  // more.
  const bool errorWord = p.fiscalStatus == kStatusError || s.fiscalStatus == kStatusError;
  if (p.fiscalStatus != s.fiscalStatus && !(errorDiffers && errorWord)) {
    differ(&w, kStatus,
           "fiscal status " + traceText(p.fiscalStatus) + ", the simulator's " +
               traceText(s.fiscalStatus),
           reply);
  }
  if (!refused) {
    if (fieldCount(p) != fieldCount(s) || p.kind != s.kind) {
      differ(&w, kFields, answerText(p) + ", the simulator's " + answerText(s), reply);
    } else {
      for (std::size_t i = 0; i < p.fields.size(); ++i) {
        if (p.fields[i] == s.fields[i]) continue;
        std::string field = w.command + " field " + std::to_string(i + 1);
        if (i < w.named.size()) field += " (" + std::string(w.named[i].name) + ")";
        ++values_[field];
      }
    }
  }
  if (!p.checkOk()) {
    differ(&w, kChecksum,
           "check characters " + traceText(p.check) + " where its bytes sum to " + p.expectedCheck,
           reply);
  }
}

void TapComparison::differ(const Waiting* w, const char* kind, std::string text,
                           std::string_view printer) {
  ++structural_[kind];
  if (!onDifference) return;
  Difference d;
  if (w) {
    d.frame = w->frame;
    d.command = w->command;
    d.simulator = w->answer;
  }
  d.kind = kind;
  d.text = std::move(text);
  d.printer = std::string(printer);
  onDifference(d);
}

std::string TapComparison::summary() const {
  const auto total = [](const std::map<std::string, std::uint64_t>& counts) {
    std::uint64_t n = 0;
    for (const auto& [what, count] : counts) n += count;
    return n;
  };
  std::string out = "frames: " + std::to_string(requests_) + " requests, " +
                    std::to_string(replies_) + " replies from the printer, " +
                    std::to_string(compared_) + " compared";
  if (stray_ != 0) out += ", " + std::to_string(stray_) + " bytes outside replies";
  out += "\nstructural differences: " + std::to_string(total(structural_));
  for (const auto& [kind, n] : structural_) out += "\n  " + kind + ": " + std::to_string(n);
  out += "\nvalue differences: " + std::to_string(total(values_));
  for (const auto& [field, n] : values_) out += "\n  " + field + ": " + std::to_string(n);
  return out + "\n";
}

}  // namespace krv
