#include "link/trace_format.h"

#include "link/protocol.h"
#include "link/trace.h"

namespace krv {
namespace {

// Empty text is refused too, so the number conversions that follow this check get at least one
// digit.
bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What a line of the file shows in a message: printable ASCII as itself,
// any other byte as "[code]", and not too long.
std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (const char c : text.substr(0, kShown)) {
    const auto b = static_cast<unsigned char>(c);
    out += b >= ' ' && b < 0x7F ? std::string(1, c) : "[" + std::to_string(b) + "]";
  }
  if (text.size() > kShown) out += "...";
  return out;
}

// Holds the message alone; readTrace adds the line number where it catches this.
struct LineError {
  std::string what;
};

// "02 21 7B": bytes as pairs of hex digits, one space between pairs.
std::string parseHex(std::string_view hex) {
  std::string bytes;
  std::size_t i = 0;
  while (i < hex.size()) {
    // Each step covers two digits and the space after them, which may be absent only at the end.
    // "02 21" gives two bytes, while "0221" fails at once because its third character is not a
    // space.
    if (i + 1 >= hex.size() || hexValue(hex[i]) < 0 || hexValue(hex[i + 1]) < 0 ||
        (i + 2 < hex.size() && hex[i + 2] != ' ')) {
      throw LineError{"'" + shown(hex.substr(i, 3)) + "' is not a byte in hex"};
    }
    bytes.push_back(static_cast<char>(hexValue(hex[i]) * 16 + hexValue(hex[i + 1])));
    i += 3;
  }
  return bytes;
}

// An unknown word becomes a note instead of an error, and so does JOURNAL in a version 1 trace.
TraceEntry::Kind kindOf(std::string_view word, int version) {
  if (word == "RX") return TraceEntry::Kind::fromHost;
  if (word == "TX") return TraceEntry::Kind::toHost;
  if (word == "FAULT") return TraceEntry::Kind::fault;
  if (word == "CHECK") return TraceEntry::Kind::check;
  if (word == "JOURNAL" && version >= 2) return TraceEntry::Kind::journal;
  return TraceEntry::Kind::note;
}

bool isWord(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if ((c < 'A' || c > 'Z') && c != '_') return false;
  }
  return true;
}

TraceEntry parseEntry(std::string_view line, int version) {
  const std::size_t space = line.find(' ');
  // Without a space this is the whole line, so a line of digits alone passes the next check and
  // gets the more exact message after it.
  const std::string_view ms = line.substr(0, space);
  // Eighteen digits are thirty million years of milliseconds: no overflow.
  if (!isDigits(ms) || ms.size() > 18) {
    throw LineError{"'" + shown(line) + "' does not start with the milliseconds"};
  }
  if (space == std::string_view::npos) throw LineError{"nothing after the milliseconds"};
  const std::string_view rest = line.substr(space + 1);
  const std::size_t wordEnd = rest.find(' ');
  const std::string_view word = rest.substr(0, wordEnd);
  if (!isWord(word)) {
    throw LineError{"'" + shown(word) + "' is not a word of the trace (RX, TX, FAULT, ...)"};
  }
  TraceEntry entry;
  entry.ms = std::stoll(std::string(ms));
  entry.word = std::string(word);
  entry.kind = kindOf(word, version);
  const std::string_view data =
      wordEnd == std::string_view::npos ? std::string_view() : rest.substr(wordEnd + 1);
  if (entry.kind == TraceEntry::Kind::fromHost || entry.kind == TraceEntry::Kind::toHost) {
    // The text after '|' is for people; the hex is what was on the line.
    std::string_view hex = data.substr(0, data.find('|'));
    while (!hex.empty() && hex.back() == ' ') hex.remove_suffix(1);
    entry.data = parseHex(hex);
  } else {
    entry.data = std::string(data);
  }
  return entry;
}

}  // namespace

std::string traceFirstLine() {
  return std::string(kTraceMagic) + std::to_string(kTraceVersion);
}

std::string traceHeaderLine(std::string_view key, std::string_view value) {
  return "# " + std::string(key) + " " + std::string(value);
}

std::string traceBytesLine(long long ms, std::string_view word, std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!hex.empty()) hex += ' ';
    hex += hexDigit(b >> 4);
    hex += hexDigit(b);
  }
  return std::to_string(ms) + ' ' + std::string(word) + ' ' + hex + " | " + traceText(bytes);
}

// `text` must hold no line feed, because readTrace would take what follows it for a new line.
std::string traceNoteLine(long long ms, std::string_view word, std::string_view text) {
  return std::to_string(ms) + ' ' + std::string(word) + ' ' + std::string(text);
}

TraceReading readTrace(std::string_view text, const std::function<bool(std::string_view)>& isTime) {
  TraceReading reading;
  Trace& trace = reading.trace;
  std::size_t number = 0;
  bool headerOpen = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      if (end == std::string_view::npos) {
        throw LineError{"the trace is cut short in this line (it has no line end)"};
      }
      if (number == 1 && line.substr(0, kTraceMagic.size()) == kTraceMagic) {
        const std::string_view version = line.substr(kTraceMagic.size());
        if (!isDigits(version) || version.size() > 4) {
          throw LineError{"'" + shown(version) + "' is not a trace version"};
        }
        trace.version = std::stoi(std::string(version));
        if (trace.version < 1 || trace.version > kTraceVersion) {
          throw LineError{"trace version " + std::string(version) +
                          " is not one this krvsim reads (1 to " + std::to_string(kTraceVersion) +
                          ")"};
        }
        continue;
      }
      if (line.empty()) continue;
      if (line[0] == '#') {
        if (trace.version < 2) throw LineError{"a trace of the first version has no '#' lines"};
        // Header lines come before the first entry; later ones are comments.
        if (!headerOpen) continue;
        std::string_view pair = line.substr(1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        const std::size_t space = pair.find(' ');
        const std::string_view key = pair.substr(0, space);
        const std::string_view value =
            space == std::string_view::npos ? std::string_view() : pair.substr(space + 1);
        if (key == "clock" && isTime && !isTime(value)) {
          throw LineError{"'" + shown(value) +
                          "' is not a time for the clock (YYYY-MM-DD HH:MM[:SS])"};
        }
        trace.header[std::string(key)] = std::string(value);
        continue;
      }
      headerOpen = false;
      TraceEntry entry = parseEntry(line, trace.version);
      entry.line = number;
      trace.entries.push_back(std::move(entry));
    } catch (const LineError& e) {
      reading.errorLine = number;
      reading.error = e.what;
      return reading;
    }
  }
  return reading;
}

}  // namespace krv
