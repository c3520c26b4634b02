#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_reading.h"
#include "link/framer.h"
#include "link/protocol.h"
#include "link/reply_pairing.h"

namespace krv {

// Holds a real printer's replies against the simulator's answers to the
// same requests, for `krvsim tap`.
//
// Replies are matched to requests as every watcher of a line matches them
// (link/reply_pairing.h): a reply belongs to the oldest request still
// waiting that carries its echo, or the oldest waiting when none does.
//
// A difference in the reply's shape is reported at once; values that hang
// on the printer's own memory or clock (counters, totals, dates, serial)
// are only counted, by field.
class TapComparison {
 public:
  struct Difference {
    std::uint64_t frame = 0;  // the request's number on the line, from 1; 0: none
    std::string command;      // as people write it, with the query letter: "8N", "B", "#128"
    std::string kind;         // one of kinds()
    std::string text;         // what differs, in words
    std::string printer;      // the printer's reply as it came ("" when none)
    std::string simulator;    // the simulator's ("" when none)
  };

  // Kinds of structural difference.
  static constexpr const char* kNoReply = "no-reply";        // the printer did not answer
  static constexpr const char* kExtraReply = "extra-reply";  // it answered nothing asked
  static constexpr const char* kEcho = "echo";
  static constexpr const char* kDc2 = "dc2";              // another count of DC2 bytes ahead
  static constexpr const char* kError = "error";          // refused where the other answered, or
                                                          // refused over another field
  static constexpr const char* kStatus = "status";        // another status word
  static constexpr const char* kFields = "fields";        // another number of answer fields
  static constexpr const char* kChecksum = "checksum";    // check characters wrong for its bytes
  static constexpr const char* kMalformed = "malformed";  // no reply can be read there

  std::function<void(const Difference&)> onDifference;

  // The simulator answered the next request on the line with `answer` (its
  // DC2 bytes and reply, as it wrote them).
  void request(const Request& request, std::string_view answer);
  // Bytes from the printer, as they arrive.
  void printerBytes(std::string_view bytes);
  // The line has ended: a reply cut short is read as it is, and requests
  // still waiting got none.
  void finish();

  std::uint64_t requests() const { return requests_; }
  std::uint64_t replies() const { return replies_; }
  std::uint64_t compared() const { return compared_; }
  std::uint64_t strayBytes() const { return stray_; }
  const std::map<std::string, std::uint64_t>& structural() const { return structural_; }
  // By field, "8N field 6 (payment count)", "E field 2 (last invoice number)".
  const std::map<std::string, std::uint64_t>& values() const { return values_; }

  // Frames, structural differences by kind, value differences by field;
  // one line each, the last ending in a line feed.
  std::string summary() const;

 private:
  struct Waiting {
    std::uint64_t frame = 0;
    std::string command;
    std::vector<FieldInfo> named;  // its answer's values, as the simulator's are named
    std::string head;              // what its reply echoes
    std::string answer;            // the simulator's, as written
    ReplyParts parts;              // the simulator's, read
  };

  void readReplies(bool atEnd);
  void replied(std::string_view reply, const ReplyParts& parts);
  void compare(const Waiting& request, const ReplyParts& parts, std::string_view reply);
  void differ(const Waiting* request, const char* kind, std::string text, std::string_view printer);

  // Past this many waiting, the oldest counts as unanswered.
  static constexpr std::size_t kMaxWaiting = 1024;
  ReplyPairing<Waiting> waiting_{kMaxWaiting};
  std::string fromPrinter_;  // not yet read as a reply
  std::uint64_t requests_ = 0;
  std::uint64_t replies_ = 0;
  std::uint64_t compared_ = 0;
  std::uint64_t stray_ = 0;
  std::map<std::string, std::uint64_t> structural_;
  std::map<std::string, std::uint64_t> values_;
};

}  // namespace krv
