#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "link/protocol.h"

namespace krv {

// The one reader of the line's frames: the printer's framer, the host
// checks and every tool that looks at a line (explain, replay, the tap)
// cut the host's bytes into requests and the printer's into replies here,
// so they can never read a line differently. Each read is one step over
// the bytes not yet taken: it says how far it got, how many bytes it
// accounts for and, for a frame, its parts. Reading never judges content:
// a printer that answers in another layout is read as far as it goes, and
// what does not fit is said in `problem`.

// How far a read of a stream got.
enum class ReadStatus {
  complete,    // a whole frame of `used` bytes
  incomplete,  // the bytes end before the frame does: read again with more
  malformed,   // no frame here; skip `used` bytes and read again
};

// The bytes a reply echoes: the request's STX, sequence character, command
// byte and the byte after it (FS, or ETX for a command sent alone).
inline constexpr std::size_t kEchoedHead = 4;
// Replies are short; past this many bytes without an ETX there is none.
inline constexpr std::size_t kMaxReply = 4096;

// What the bytes of a malformed request read were.
enum class Skipped {
  none,
  noise,       // bytes before an STX
  cutShort,    // a frame the next STX started over (a host that gave up mid-frame)
  tooLong,     // no ETX within kMaxFrame bytes of its STX: the printer gives it up
  unfinished,  // the line ended inside a frame
};

// A request as the printer takes it: STX, sequence, payload (fields cut at
// FS), ETX, check characters. The views point into the bytes read.
struct RequestParts {
  std::string_view frame;  // its STX through its ETX
  std::string_view head;   // the first four bytes from its STX: what its reply echoes
  std::string_view check;  // the check characters after the ETX, as sent (up to four)

  // The sequence character, or -1 for an ETX straight after the STX (a
  // frame of its own, with nothing in it).
  int sequence() const { return frame.size() > 2 ? static_cast<unsigned char>(frame[1]) : -1; }
  // Between the sequence character and the ETX.
  std::string_view payload() const {
    return frame.size() > 2 ? frame.substr(2, frame.size() - 3) : std::string_view();
  }
  // The first byte of field 0, or -1 for an empty payload.
  int command() const { return payload().empty() ? -1 : static_cast<unsigned char>(payload()[0]); }
  // The payload cut at every FS: k FS bytes give k + 1 fields, field 0
  // holding the command byte.
  std::vector<std::string_view> fields() const;
  // The low 16 bits of the byte sum, four digits: what a host sends.
  std::string expectedCheck() const;
  bool checkOk() const { return check == expectedCheck(); }
};

struct RequestReading {
  ReadStatus status = ReadStatus::incomplete;
  // Complete: the frame and the check characters that are in. Malformed:
  // the bytes to skip.
  std::size_t used = 0;
  Skipped skipped = Skipped::none;  // malformed: what they were
  // Complete: all four check characters are in, or the next STX or the
  // line's end cut them short. The frame itself is complete at its ETX:
  // the printer answers then, without waiting for them.
  bool checked = false;
  RequestParts parts;
};

// Reads the request at the start of `bytes`, as the printer frames it: a
// frame starts at an STX and ends at the first ETX after it; an STX before
// that ETX starts over (also in the sequence position: no host sends STX
// there); a frame whose ETX does not come within kMaxFrame bytes of its
// STX is given up, with the bytes up to the next STX. `atEnd`: no more
// bytes will come, so a frame cut short is unfinished, not incomplete.
RequestReading readRequest(std::string_view bytes, bool atEnd = false);

// A reply: DC2 bytes ahead of it, the echo of the request's head, the two
// status words, the answer, ETX, check characters.
struct ReplyParts {
  enum class Kind {
    done,     // no data field: the answer "1"
    data,     // values joined by FS; one empty field for an empty answer
    refused,  // "ERROR n"
  };

  std::size_t dc2 = 0;        // DC2 bytes before the STX
  std::string stray;          // any other bytes before the STX
  std::string echo;           // the request's first bytes, STX included
  std::string printerStatus;  // "0080"
  std::string fiscalStatus;   // "0600", "3600", "2600", "8620"
  Kind kind = Kind::done;
  std::vector<std::string> fields;  // the answer's values (data)
  int error = -1;                   // the field an ERROR names (refused)
  std::string check;                // as sent
  std::string expectedCheck;        // byte sum from STX through ETX, 32 bits
  bool checkOk() const { return check == expectedCheck; }
};

struct ReplyReading {
  using Status = ReadStatus;
  Status status = Status::incomplete;
  ReplyParts parts;
  std::size_t used = 0;
  std::string problem;  // what is wrong, when malformed
};

// Reads the first reply in `bytes`. The echo is taken as `echoLength`
// bytes whatever they hold, so the ETX a command sent alone echoes ('C'
// with no field) is not taken for the reply's end. The check characters
// are as many as the sum's digits, fewer when the hex digits stop sooner.
// `atEnd`: no more bytes will come, so a reply cut short is malformed, not
// incomplete.
ReplyReading readReply(std::string_view bytes, bool atEnd = false,
                       std::size_t echoLength = kEchoedHead);

}  // namespace krv
