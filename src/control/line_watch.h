#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace krv {

// Watches the serial line from outside the printer: cuts the host's bytes
// and the printer's replies into frames for the control channel's events,
// and, when asked, checks what the host sends for what a real printer may
// not forgive. It only looks: the printer's framing and answers are its own.
class LineWatch {
 public:
  // A request frame from its STX to its ETX, as soon as the ETX arrives.
  std::function<void(std::string_view frame)> onRequest;
  // A reply frame, check characters included, once it has left whole.
  std::function<void(std::string_view frame)> onReply;
  // A host check's finding: its kind ("checksum", "sequence", "field",
  // "noise", "overlap") and what was seen, in the journal's language.
  std::function<void(std::string_view kind, std::string_view text)> onFinding;

  void setChecks(bool on) { checks_ = on; }

  // One arrival from the host. `replyGoingOut`: a reply was still being
  // written (held by pacing or a fault) when it came.
  void received(std::string_view bytes, bool replyGoingOut);
  // Bytes the printer wrote, as they leave.
  void sent(std::string_view bytes);

  // Findings so far, by kind.
  const std::map<std::string, std::uint64_t>& findings() const { return findings_; }
  // "2 checksum, 1 noise", or "none".
  std::string summary() const;

 private:
  enum class State { idle, frame, check };
  void find(std::string_view kind, const std::string& text);
  void flushNoise();
  void requestDone();
  void checkFields();

  bool checks_ = false;
  // Request side.
  State in_ = State::idle;
  std::string request_;  // STX .. ETX
  std::string check_;    // the check characters after it
  std::string noise_;
  int lastSeq_ = -1;
  // Reply side.
  State out_ = State::idle;
  std::string reply_;
  std::size_t replyDigits_ = 0;
  std::map<std::string, std::uint64_t> findings_;
};

}  // namespace krv
