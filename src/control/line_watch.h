#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace krv {

struct RequestParts;

// Watches the serial line from outside the printer: cuts the host's bytes
// and the printer's replies into frames for the control channel's events,
// and, when asked, checks what the host sends for what a real printer may
// not forgive. It only looks, and reads frames as the printer's framer
// does (link/frame_reading.h): the printer's framing and answers are its own.
class LineWatch {
 public:
  // A request frame from its STX to its ETX, as soon as the ETX arrives.
  std::function<void(std::string_view frame)> onRequest;
  // A reply frame, check characters included, once it has left whole.
  std::function<void(std::string_view frame)> onReply;
  // A host check's finding: its kind ("checksum", "sequence", "field",
  // "noise", "length", "overlap") and what was seen, in the journal's
  // language.
  std::function<void(std::string_view kind, std::string_view text)> onFinding;

  void setChecks(bool on) { checks_ = on; }

  // One arrival from the host. `replyGoingOut`: a reply was still being
  // written (held by pacing or a fault) when it came.
  void received(std::string_view bytes, bool replyGoingOut);
  // Bytes the printer wrote, as they leave.
  void sent(std::string_view bytes);
  // The host has been quiet for a while: a run of bytes outside frames is
  // over, and is said now rather than at the next frame.
  void quiet() { endRun(); }
  // Bytes outside frames have come and not been said yet.
  bool runOpen() const { return runBytes_ > 0; }

  // Findings so far, by kind.
  const std::map<std::string, std::uint64_t>& findings() const { return findings_; }
  // "2 checksum, 1 noise", or "none".
  std::string summary() const;

 private:
  void find(std::string_view kind, const std::string& text);
  void outside(std::string_view bytes);
  void endRun();
  void requestDone(const RequestParts& request);
  void checkFields(const RequestParts& request);

  bool checks_ = false;
  // Request side: the bytes of a frame still coming (or waiting for its
  // check characters), never more than a frame's length.
  std::string request_;
  bool announced_ = false;   // its ETX is in and onRequest has seen it
  bool headSeen_ = false;    // whether its STX came during a reply is known
  bool overlapped_ = false;  // its STX came while a reply was going out
  bool discarding_ = false;  // a frame too long is being given up, to the next STX
  // A run of bytes outside frames: how many, and the first few to show.
  std::uint64_t runBytes_ = 0;
  std::string runShown_;
  int lastSeq_ = -1;
  // Reply side: the bytes of a reply still leaving.
  std::string reply_;
  std::map<std::string, std::uint64_t> findings_;
};

}  // namespace krv
