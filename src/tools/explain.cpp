#include "tools/explain.h"

#include <algorithm>
#include <sstream>

#include "link/frame_reading.h"
#include "link/protocol.h"
#include "link/reply_pairing.h"
#include "link/trace.h"
#include "link/windows1252.h"
#include "session/options.h"
#include "tools/trace_file.h"

namespace krv {
namespace {

std::string withUnit(std::string_view value, const FieldInfo& field) {
  std::string out = fieldText(value);
  if (!field.unit.empty() || field.clock) {
    out += " (" + std::string(field.unit);
    if (field.clock) out += std::string(field.unit.empty() ? "" : "; ") + "the printer's clock";
    out += ")";
  }
  return out;
}

std::string checkText(const std::string& check, const std::string& expected, bool request) {
  if (check == expected) return "check characters " + check + " (right)";
  return "check characters " + (check.empty() ? std::string("missing") : frameNotation(check)) +
         " (wrong: the sum is " + expected +
         (request ? "; the printer answers all the same)" : ")");
}

bool isStatusWord(std::string_view word) {
  if (word.size() != 4) return false;
  for (const char c : word) {
    if (hexValue(c) < 0) return false;
  }
  return true;
}

class Explainer {
 public:
  explicit Explainer(std::ostream& out) : out_(out) {}

  void fromHost(long long ms, std::string_view bytes) {
    cutReplies(true);
    ms_ = ms;
    host_.append(bytes);
    cutRequests(false);
  }

  void toHost(long long ms, std::string_view bytes) {
    cutRequests(true);
    ms_ = ms;
    printer_.append(bytes);
    cutReplies(false);
  }

  void printed(long long ms, std::string_view line) {
    if (!printing_) heading(ms, "printed");
    printing_ = true;
    out_ << "  | " << line << "\n";
  }

  void event(long long ms, std::string_view what, std::string_view text) {
    heading(ms, std::string(what) + ": " + std::string(text));
  }

  void finish() {
    cutRequests(true);
    cutReplies(true);
    tellOutside();
  }

  // Explains the first frame of raw `bytes`, a reply when it reads as one,
  // else a request, and returns how many bytes it took: 0 when they may end
  // inside it and more are to come.
  std::size_t rawFrame(std::string_view bytes, bool atEnd) {
    const ReplyReading r = readReply(bytes, atEnd);
    if (r.status == ReadStatus::complete && isStatusWord(r.parts.printerStatus) &&
        isStatusWord(r.parts.fiscalStatus)) {
      reply(r.parts);
      return r.used;
    }
    if (r.status == ReadStatus::incomplete) return 0;
    const RequestReading q = readRequest(bytes, atEnd);
    if (q.status == ReadStatus::incomplete || (q.status == ReadStatus::complete && !q.checked)) {
      return 0;
    }
    if (q.status == ReadStatus::malformed) {
      outside(bytes.substr(0, q.used));
    } else {
      request(q.parts);
    }
    return q.used;
  }

  void untimed() { ms_ = -1; }

 private:
  struct Sent {
    std::string head;  // what its reply echoes
    int command;
    char query;
    long long ms;
  };

  void heading(long long ms, const std::string& what) {
    tellOutside();
    printing_ = false;
    if (ms >= 0) out_ << ms << " ms  ";
    out_ << what << "\n";
  }

  void cutRequests(bool atEnd) {
    std::size_t at = 0;
    while (at < host_.size()) {
      const RequestReading r = readRequest(std::string_view(host_).substr(at), atEnd);
      if (r.status == ReadStatus::incomplete || (r.status == ReadStatus::complete && !r.checked)) {
        break;
      }
      if (r.status == ReadStatus::malformed) {
        outside(std::string_view(host_).substr(at, r.used));
      } else {
        request(r.parts);
      }
      at += r.used;
    }
    host_.erase(0, at);
    if (atEnd) tellOutside();
  }

  void cutReplies(bool atEnd) {
    while (!printer_.empty()) {
      const ReplyReading r = readReply(printer_, atEnd);
      if (r.status == ReadStatus::incomplete) return;
      if (r.status == ReadStatus::complete) {
        reply(r.parts);
      } else {
        heading(ms_, "printer -> host: " + std::to_string(r.used) + " bytes that are no reply (" +
                         r.problem +
                         "): " + frameNotation(std::string_view(printer_).substr(0, r.used)));
      }
      printer_.erase(0, r.used);
    }
  }

  // Bytes outside frames (noise, frames cut short or too long) are told
  // once, together, ahead of whatever comes next; an endless run of them
  // a few kilobytes at a time.
  void outside(std::string_view bytes) {
    outside_.append(bytes);
    if (outside_.size() >= kMaxReply) tellOutside();
  }
  void tellOutside() {
    if (outside_.empty()) return;
    const std::string bytes = std::move(outside_);
    outside_.clear();
    heading(ms_, std::to_string(bytes.size()) + " bytes outside a frame: " + frameNotation(bytes));
  }

  void request(const RequestParts& p) {
    const int command = p.command();
    heading(ms_, "host -> printer: " + commandTitle(command));
    out_ << "  "
         << (p.sequence() < 0 ? std::string("no sequence character (an ETX right after the STX)")
                              : "sequence '" + frameNotation(p.frame.substr(1, 1)) + "'")
         << ", " << checkText(std::string(p.check), p.expectedCheck(), true) << "\n";
    const std::vector<std::string_view> fields = p.fields();
    const std::span<const FieldInfo> named =
        command < 0 ? std::span<const FieldInfo>() : requestFields(command);
    for (std::size_t i = 1; i < fields.size(); ++i) {
      out_ << "  field " << i << "  ";
      if (i <= named.size()) {
        out_ << named[i - 1].name << ": " << withUnit(fields[i], named[i - 1]) << "\n";
      } else {
        out_ << fieldText(fields[i]) << "\n";
      }
    }
    const char query = fields.size() > 1 && !fields[1].empty() ? fields[1][0] : '\0';
    if (auto givenUp = sent_.sent({std::string(p.head), command, query, ms_})) noReply(*givenUp);
  }

  void noReply(const Sent& s) {
    heading(ms_, "no reply to the " + commandTitle(s.command) + " sent at " + std::to_string(s.ms) +
                     " ms");
  }

  void reply(const ReplyParts& p) {
    int command = p.echo.size() > 2 ? static_cast<unsigned char>(p.echo[2]) : -1;
    char query = '\0';
    const auto paired = sent_.replied(p.echo);
    for (const Sent& s : paired.unanswered) noReply(s);
    std::string echoNote = ", the head of no frame sent";
    if (paired.request) {
      command = paired.request->command;
      query = paired.request->query;
      echoNote = paired.request->head == p.echo ? ""
                                                : ", not the head of the frame it answers, " +
                                                      frameNotation(paired.request->head);
    }
    heading(ms_, "printer -> host: reply to " + commandTitle(command));
    if (p.dc2 > 0) out_ << "  " << p.dc2 << " DC2 bytes ahead of the reply\n";
    if (!p.stray.empty()) out_ << "  bytes ahead of the reply: " << frameNotation(p.stray) << "\n";
    out_ << "  echo " << frameNotation(p.echo) << echoNote << "\n";
    const std::string_view meaning = fiscalStatusMeaning(p.fiscalStatus);
    out_ << "  status words " << frameNotation(p.printerStatus) << " and "
         << frameNotation(p.fiscalStatus)
         << (meaning.empty() ? "" : " (" + std::string(meaning) + ")") << "\n";
    switch (p.kind) {
      case ReplyParts::Kind::done:
        out_ << "  answer: done\n";
        break;
      case ReplyParts::Kind::refused:
        out_ << "  answer: ERROR " << p.error << ", "
             << errorMeaning(command < 0 ? 0 : static_cast<unsigned char>(command), p.error)
             << "\n";
        break;
      case ReplyParts::Kind::data: {
        const std::vector<FieldInfo> named =
            command < 0 ? std::vector<FieldInfo>()
                        : answerFields(static_cast<unsigned char>(command), query, p.fields.size());
        out_ << "  answer: " << p.fields.size() << (p.fields.size() == 1 ? " value" : " values")
             << "\n";
        for (std::size_t i = 0; i < p.fields.size(); ++i) {
          out_ << "  value " << i + 1 << "  ";
          if (i < named.size()) {
            out_ << named[i].name << ": " << withUnit(p.fields[i], named[i]) << "\n";
          } else {
            out_ << fieldText(p.fields[i]) << "\n";
          }
        }
        break;
      }
    }
    out_ << "  " << checkText(p.check, p.expectedCheck, false) << "\n";
  }

  std::ostream& out_;
  std::string host_;
  std::string outside_;  // host bytes outside frames, not told yet
  std::string printer_;
  // A host waits for each reply; far more frames than that unanswered
  // (noise piped in, a printer that is off) are given up as they come, so
  // an endless input is explained in bounded memory.
  static constexpr std::size_t kMostWaiting = 64;
  ReplyPairing<Sent> sent_{kMostWaiting};
  long long ms_ = -1;
  bool printing_ = false;
};

}  // namespace

std::string fieldText(std::string_view bytes) {
  if (bytes.empty()) return "(empty)";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += b < ' ' || b == 0x7F ? "<" + std::to_string(b) + ">"
                                : journalLineToUtf8(std::string_view(&c, 1));
  }
  return out;
}

std::string explainTrace(const Trace& trace) {
  std::ostringstream out;
  out << "trace version " << trace.version;
  if (const auto clock = trace.header.find("clock"); clock != trace.header.end()) {
    out << ", the printer's clock at its start " << clock->second;
  }
  out << "\n";
  Explainer explainer(out);
  for (const TraceEntry& e : trace.entries) {
    switch (e.kind) {
      case TraceEntry::Kind::fromHost:
        explainer.fromHost(e.ms, e.data);
        break;
      case TraceEntry::Kind::toHost:
        explainer.toHost(e.ms, e.data);
        break;
      case TraceEntry::Kind::journal:
        explainer.printed(e.ms, e.data);
        break;
      case TraceEntry::Kind::fault:
        explainer.event(e.ms, "fault", e.data);
        break;
      case TraceEntry::Kind::check:
        explainer.event(e.ms, "host check", e.data);
        break;
      case TraceEntry::Kind::note:
        explainer.event(e.ms, e.word, e.data);
        break;
    }
  }
  explainer.finish();
  return out.str();
}

void explainStream(std::istream& in, std::ostream& out) {
  Explainer explainer(out);
  explainer.untimed();
  std::string pending;
  const auto explainPending = [&](bool atEnd) {
    std::string_view rest = pending;
    while (!rest.empty()) {
      const std::size_t used = explainer.rawFrame(rest, atEnd);
      if (used == 0 && !atEnd) break;
      rest.remove_prefix(used > 0 ? used : rest.size());
    }
    pending.erase(0, pending.size() - rest.size());
  };
  std::streambuf& source = *in.rdbuf();
  char chunk[4096];
  // Whatever has arrived, as it arrives: a live line piped in is explained
  // frame by frame, and an endless one never piles up (a frame that is
  // still open ends within kMaxReply bytes).
  while (source.sgetc() != std::char_traits<char>::eof()) {
    const std::streamsize ready = std::clamp<std::streamsize>(
        source.in_avail(), 1, static_cast<std::streamsize>(sizeof chunk));
    pending.append(chunk, static_cast<std::size_t>(source.sgetn(chunk, ready)));
    explainPending(false);
    out.flush();
  }
  explainPending(true);
  explainer.finish();
}

std::string explainBytes(std::string_view bytes) {
  std::istringstream in{std::string(bytes)};
  std::ostringstream out;
  explainStream(in, out);
  return out.str();
}

int runExplain(const ExplainOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err) {
  if (options.trace == "-") {
    explainStream(in, out);
    return 0;
  }
  std::string why;
  const std::optional<Trace> trace = loadTrace(options.trace, why);
  if (!trace) {
    err << "krvsim: " << why << "\n";
    return kUsageExit;
  }
  out << explainTrace(*trace);
  return 0;
}

}  // namespace krv
