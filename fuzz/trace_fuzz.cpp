// The trace reader and the frame readers on arbitrary bytes. The trace
// reader either reads the text whole, and then what it read written out
// again reads back the same, or stops at a line within the text with a
// message in printable ASCII. The readers of a line's two directions, fed
// the same bytes as a stream, always move on and never read past them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/frame_reading.h"
#include "link/trace_format.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "trace_fuzz: %s\n", what);
  std::abort();
}

std::size_t lines(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    const std::size_t lf = text.find('\n', at);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return n;
}

void checkTrace(std::string_view text) {
  const krv::TraceReading r = krv::readTrace(text);
  if (!r.ok()) {
    if (r.errorLine == 0 || r.errorLine > lines(text)) fail("error line outside the text");
    for (const char c : r.error) {
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
        fail("raw byte in the message");
      }
    }
    return;
  }
  // Written out again: the same entries.
  std::string again = krv::traceFirstLine() + "\n";
  for (const auto& [key, value] : r.trace.header) {
    if (key.find_first_of(" \r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      return;  // not something a writer makes
    }
    again += krv::traceHeaderLine(key, value) + "\n";
  }
  for (const krv::TraceEntry& e : r.trace.entries) {
    const bool bytes =
        e.kind == krv::TraceEntry::Kind::fromHost || e.kind == krv::TraceEntry::Kind::toHost;
    if (!bytes && e.data.find_first_of("\r\n") != std::string::npos) return;
    again += (bytes ? krv::traceBytesLine(e.ms, e.word, e.data)
                    : krv::traceNoteLine(e.ms, e.word, e.data)) +
             "\n";
  }
  const krv::TraceReading back = krv::readTrace(again);
  if (!back.ok()) fail("a trace written out again does not read");
  if (back.trace.entries.size() != r.trace.entries.size()) fail("entries lost");
  for (std::size_t i = 0; i < back.trace.entries.size(); ++i) {
    const krv::TraceEntry& a = back.trace.entries[i];
    const krv::TraceEntry& b = r.trace.entries[i];
    // A first version's JOURNAL word is a note; written out as version 2
    // it is a journal line.
    if (a.ms != b.ms || a.word != b.word || a.data != b.data) fail("entry changed");
  }
}

void checkStreams(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const krv::ReplyReading r = krv::readReply(bytes.substr(at), true);
    if (r.used == 0 || r.used > bytes.size() - at) fail("reply reading stuck or past the end");
    if (r.status == krv::ReadStatus::complete) {
      const krv::ReplyParts& p = r.parts;
      if (p.echo.size() != krv::kEchoedHead || p.check.size() > p.expectedCheck.size()) {
        fail("reply parts out of shape");
      }
    }
    at += r.used;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const krv::RequestReading r = krv::readRequest(bytes.substr(at), true);
    if (r.used == 0 || r.used > bytes.size() - at) fail("request reading stuck or past the end");
    if (r.status == krv::ReadStatus::complete) {
      const krv::RequestParts& p = r.parts;
      if (!r.checked || p.frame.size() + p.check.size() != r.used ||
          p.frame.size() > krv::kMaxFrame || p.frame.front() != krv::STX ||
          p.frame.back() != krv::ETX) {
        fail("request parts out of shape");
      }
    }
    at += r.used;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkTrace(bytes);
  checkStreams(bytes);
  return 0;
}
