#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// The trace file: what went over a printer's line, one line of text per
// read, write or event, written by the simulator (--trace) and the tap, and
// read back by replay and explain. Its first line names the version:
//   # krvsim trace 2
//   # clock 2024-03-15 14:32:07          (header lines: "# key value")
//   <ms> RX <hex bytes> | <printable text>   bytes from the host
//   <ms> TX <hex bytes> | <printable text>   bytes to the host
//   <ms> FAULT|CHECK|JOURNAL <text>
// A file without that first line is the first version: the same lines
// without JOURNAL and without a header. Words a reader does not know are
// kept as notes, so a later writer may add some within a version.

inline constexpr int kTraceVersion = 2;
inline constexpr std::string_view kTraceMagic = "# krvsim trace ";

// "# krvsim trace 2", without its line end.
std::string traceFirstLine();
// "# key value", without its line end.
std::string traceHeaderLine(std::string_view key, std::string_view value);
// "<ms> <word> <hex> | <text>", without its line end.
std::string traceBytesLine(long long ms, std::string_view word, std::string_view bytes);
// "<ms> <word> <text>", without its line end.
std::string traceNoteLine(long long ms, std::string_view word, std::string_view text);

struct TraceEntry {
  enum class Kind {
    fromHost,  // RX: what the host sent
    toHost,    // TX: what the printer wrote back
    fault,     // an injected fault struck
    check,     // a --check-host finding
    journal,   // a line the printer printed (UTF-8)
    note,      // a word this reader does not know
  };
  long long ms = 0;
  Kind kind = Kind::note;
  std::string word;      // as written: "RX", "JOURNAL", ...
  std::string data;      // the bytes for RX and TX, the text for the others
  std::size_t line = 0;  // where it stands in the file, from 1
};

struct Trace {
  int version = 1;
  std::map<std::string, std::string> header;  // "clock" -> "2024-03-15 14:32:07"
  std::vector<TraceEntry> entries;
};

struct TraceReading {
  Trace trace;
  std::size_t errorLine = 0;  // from 1; 0 with no error
  std::string error;          // empty when the whole text was read
  bool ok() const { return error.empty(); }
};

// Reads a whole trace: this version or the first. Lines may end in LF or
// CR LF. The first line that does not fit stops the reading; `errorLine`
// and `error` say which and why. Every line a writer finished ends in its
// line end, so a last line without one is a trace cut short (a disk that
// filled up, a writer killed), refused whatever it holds: its bytes may
// read as something they are not. A "clock" that `isTime` refuses is
// refused too (replay sets the printer's clock from it); the times'
// grammar is the journal's, which the link does not know.
TraceReading readTrace(std::string_view text,
                       const std::function<bool(std::string_view)>& isTime = {});

}  // namespace krv
