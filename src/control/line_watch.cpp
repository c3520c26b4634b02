#include "control/line_watch.h"

#include <vector>

#include "link/protocol.h"
#include "link/reply_reading.h"
#include "link/trace.h"

namespace krv {
namespace {

std::string quoted(char c) {
  const std::string shown = traceText(std::string_view(&c, 1));
  return "'" + shown + "'";
}

}  // namespace

void LineWatch::find(std::string_view kind, const std::string& text) {
  ++findings_[std::string(kind)];
  if (onFinding) onFinding(kind, text);
}

void LineWatch::flushNoise() {
  if (noise_.empty()) return;
  if (checks_) {
    const std::size_t shown = std::min<std::size_t>(noise_.size(), 32);
    find("noise", std::to_string(noise_.size()) + " bytes fuera de un cuadro: " +
                      traceText(std::string_view(noise_).substr(0, shown)) +
                      (shown < noise_.size() ? "..." : ""));
  }
  noise_.clear();
}

void LineWatch::received(std::string_view bytes, bool replyGoingOut) {
  for (const char c : bytes) {
    switch (in_) {
      case State::idle:
        if (c != STX) {
          noise_.push_back(c);
          break;
        }
        flushNoise();
        if (checks_ && replyGoingOut) {
          find("overlap", "comando enviado mientras salia la respuesta anterior");
        }
        request_.assign(1, c);
        in_ = State::frame;
        break;
      case State::frame:
        if (c == STX) {
          // A new frame before this one ended: what came so far was noise.
          noise_ = request_;
          flushNoise();
          request_.assign(1, c);
          break;
        }
        request_.push_back(c);
        if (c == ETX) {
          if (onRequest) onRequest(request_);
          check_.clear();
          in_ = State::check;
        } else if (request_.size() >= kMaxFrame) {
          noise_ = std::move(request_);
          request_.clear();
          in_ = State::idle;
        }
        break;
      case State::check:
        if (c == STX) {
          requestDone();  // check characters cut short
          if (checks_ && replyGoingOut) {
            find("overlap", "comando enviado mientras salia la respuesta anterior");
          }
          request_.assign(1, c);
          in_ = State::frame;
          break;
        }
        check_.push_back(c);
        if (check_.size() == 4) requestDone();
        break;
    }
  }
  // Noise is reported once an arrival has ended, so a burst is one finding.
  if (in_ == State::idle) flushNoise();
}

void LineWatch::requestDone() {
  in_ = State::idle;
  if (!checks_) return;
  // A host sends the low 16 bits of its byte sum, in four digits.
  const std::string expected = checkDigits(byteSum(request_) & 0xFFFF);
  if (check_ != expected) {
    find("checksum", "caracteres de control " + (check_.empty() ? "ausentes" : traceText(check_)) +
                         ", se esperaban " + expected);
  }
  const int seq = request_.size() > 1 ? static_cast<unsigned char>(request_[1]) : -1;
  // Printers count on a printable sequence character; a control byte or
  // one past 0x7F there is taken for something else.
  if (request_.size() > 2 && (seq < 0x20 || seq > 0x7F)) {
    find("sequence", "secuencia " + quoted(static_cast<char>(seq)) + " fuera de 0x20-0x7F");
  }
  if (seq >= 0 && seq == lastSeq_) {
    find("sequence",
         "secuencia " + quoted(static_cast<char>(seq)) + " repetida del cuadro anterior");
  }
  lastSeq_ = seq;
  checkFields();
}

void LineWatch::checkFields() {
  if (request_.size() < 4) return;
  const std::string_view payload = std::string_view(request_).substr(2, request_.size() - 3);
  const std::vector<std::string_view> fields = splitFields(payload);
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
  for (const char c : bytes) {
    switch (out_) {
      case State::idle:
        if (c == STX) {  // anything else (the DC2 bytes) is not a frame
          reply_.assign(1, c);
          out_ = State::frame;
        }
        break;
      case State::frame:
        reply_.push_back(c);
        // A reply starts with the request's first four bytes, which hold an
        // ETX when the command has no field ('J' alone): the reply's own ETX
        // comes after them.
        if (c == ETX && reply_.size() > kEchoedHead) {
          // At least four hex digits, more when the byte sum passes FFFF.
          replyDigits_ = checkDigits(byteSum(reply_)).size();
          out_ = State::check;
        } else if (c == STX || reply_.size() > kMaxReply) {
          reply_.assign(1, STX);
          if (c != STX) out_ = State::idle;
        }
        break;
      case State::check:
        if (c == STX) {  // a reply whose check characters were cut short
          if (onReply) onReply(reply_);
          reply_.assign(1, c);
          out_ = State::frame;
          break;
        }
        reply_.push_back(c);
        if (--replyDigits_ == 0) {
          if (onReply) onReply(reply_);
          out_ = State::idle;
        }
        break;
    }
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
