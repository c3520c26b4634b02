#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// Frames read back into their parts, for whoever looks at a line from
// outside the printer: a tap comparing a real printer's replies with ours,
// a replay comparing them with a recording, explain showing them to people.
// Reading never judges content: a printer that answers in another layout is
// read as far as it goes, and what does not fit is said in `problem`.

// How far a read of a stream got.
enum class ReadStatus {
  complete,    // a whole frame of `used` bytes
  incomplete,  // the bytes end before the frame does: read again with more
  malformed,   // no frame here; skip `used` bytes and read again
};

// A request: STX, sequence, payload (fields cut at FS), ETX, check characters.
struct RequestParts {
  char sequence = 0;
  // The first byte of field 0, or -1 for an empty payload.
  int command = -1;
  // The payload cut at every FS: k FS bytes give k + 1 fields, field 0
  // holding the command byte.
  std::vector<std::string> fields;
  std::string check;          // as sent (a host sends four digits)
  std::string expectedCheck;  // the low 16 bits of the byte sum, four digits
  bool checkOk() const { return check == expectedCheck; }
};

struct RequestReading {
  bool ok = false;
  RequestParts parts;
  std::string problem;  // why it is no request frame, when !ok
};

// `frame` from its STX through its check characters (any number of them,
// none included: a frame cut short reads with its check characters wrong).
RequestReading readRequest(std::string_view frame);

// The first request frame in a stream of the host's bytes: from its STX
// through its four check characters (fewer when the next STX, or the end of
// a line that has ended, comes first). Bytes before the STX, and a frame
// that the next STX cut short, are `stray`.
struct RequestCut {
  ReadStatus status = ReadStatus::incomplete;
  std::string stray;
  std::string frame;  // readRequest() splits it
  std::size_t used = 0;
};
RequestCut cutRequest(std::string_view bytes, bool atEnd = false);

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

// The bytes a reply echoes: the request's STX, sequence character, command
// byte and the byte after it (FS, or ETX for a command sent alone).
inline constexpr std::size_t kEchoedHead = 4;
// Replies are short; past this many bytes without an ETX there is none.
inline constexpr std::size_t kMaxReply = 4096;

// Reads the first reply in `bytes`. The echo is taken as `echoLength`
// bytes whatever they hold, so the ETX a command sent alone echoes ('C'
// with no field) is not taken for the reply's end. The check characters
// are as many as the sum's digits, fewer when the hex digits stop sooner.
// `atEnd`: no more bytes will come, so a reply cut short is malformed, not
// incomplete.
ReplyReading readReply(std::string_view bytes, bool atEnd = false,
                       std::size_t echoLength = kEchoedHead);

}  // namespace krv
