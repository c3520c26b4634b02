#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "link/trace_format.h"

namespace krv {

// Every frame of a trace shown for people: its direction, the command and
// its name, each field named with its unit, the answer's values named,
// errors explained, check characters verified, and the journal lines the
// frame printed. The words are the protocol vocabulary's.
std::string explainTrace(const Trace& trace);

// The same for raw bytes off a line, both directions run together: a frame
// that reads as a reply (an echo, two status words) is taken for one.
std::string explainBytes(std::string_view bytes);
// The same for bytes as they come from `in`, each frame written to `out`
// once it has come whole.
void explainStream(std::istream& in, std::ostream& out);

// A field's value as the printer prints it (Windows-1252, shown in UTF-8),
// control bytes by their codes, "(empty)" for none.
std::string fieldText(std::string_view bytes);

// What `krvsim explain` is started with.
struct ExplainOptions {
  std::filesystem::path trace;  // "-": raw bytes on standard input
};

// `krvsim explain TRACE` (`-`: raw bytes on `in`). Returns the exit status:
// 0, or 2 for a trace that cannot be read (said on `err` with its line).
int runExplain(const ExplainOptions& options, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace krv
