/*
 * Holds the control channel's requests, their fields and the failure codes as constant tables, and
 * hands them out through two read-only views and a lookup by name. Request entries point at the
 * field tables defined above them, so those have to come first. The tables last as long as the
 * program, so callers may keep the spans and pointers they get.
 */
#include "control/requests.h"

#include <algorithm>

namespace krv {

namespace {

constexpr RequestField kJournalFields[] = {
    {"from", "integer", "the first line wanted (default 1)"},
    {"max", "integer", "at most this many lines (default 1000, at most 10000)"},
};
// `regex` changes how `journal` is read; `from` bounds the journal lines that count, as `after`
// bounds the replies for `frame`.
constexpr RequestField kWaitFields[] = {
    {"journal", "string", "text a journal line must contain (or, with regex, a pattern)"},
    {"regex", "boolean", "journal is an ECMAScript regular expression"},
    {"from", "integer", "journal lines from this one on count (default 1)"},
    {"frame", "string", "a reply to this command character, or #code, ends the wait"},
    {"after", "integer", "replies numbered above this one count (default 0)"},
    {"timeoutMs", "integer", "how long to wait (default 10000, at most one hour)"},
};
// The fourth string lists the allowed words split at blanks, so no word may contain one; `fault`
// leaves it out, which admits any text.
constexpr RequestField kFaultFields[] = {
    {"action", "string", "what to do with the faults", "add clear list"},
    {"fault", "string", "for add: a fault as --fault writes it (drop:1)"},
};
constexpr RequestField kClockFields[] = {
    {"action", "string", "what to do with the clock (default get)", "get set offset freeze run"},
    {"time", "string", "for set: YYYY-MM-DD HH:MM[:SS]"},
    {"seconds", "integer", "for offset: whole seconds either way"},
};
constexpr RequestField kDebugFields[] = {
    {"action", "string", "frame traces on the journal", "on off"},
};
constexpr RequestField kLoadFields[] = {
    {"memory", "object", "the tables in the shape status shows them; a table left out is zero"},
};
constexpr RequestField kSetFields[] = {
    {"name", "string", "a counter's name, or TABLE.NAME / TABLE.N for any slot"},
    {"value", "integer", "the slot's new value"},
};
// Shared by snapshot and restore, so a change here alters both.
constexpr RequestField kNameFields[] = {
    {"name", "string", "the snapshot's name, 1 to 100 characters"},
};
constexpr RequestField kEventFields[] = {
    {"events", "array",
     "kinds of event (journal, frame, fault, check, error, difference); default all"},
};

// Entries are positional: kind, name, summary, fields, codes, events. An empty fields entry means
// the request takes none; subscribe and unsubscribe spell out empty codes only to reach the events
// flag behind them. Names must stay unique, since the lookup stops at the first match.
constexpr ControlRequest kRequests[] = {
    {RequestKind::status, "status", "The printer's state: tables, status word, faults, line", {}},
    {RequestKind::journal, "journal", "Journal lines from a number on", kJournalFields},
    {RequestKind::wait, "wait", "Waits for a journal line or for the reply to a kind of frame",
     kWaitFields, "timeout"},
    {RequestKind::fault, "fault", "Arms, clears or lists simulated faults", kFaultFields},
    {RequestKind::clock, "clock", "Reads, sets, shifts, freezes or runs the printer's clock",
     kClockFields},
    {RequestKind::debug, "debug", "Frame traces on the journal, on or off", kDebugFields},
    {RequestKind::save, "save", "Writes the fiscal memory file", {}, "failed"},
    {RequestKind::reset, "reset", "A fresh printer, as one started without a memory file", {}},
    {RequestKind::load, "load", "Starts the printer over with the tables given", kLoadFields,
     "document_open"},
    {RequestKind::set, "set", "Changes one slot of the tables", kSetFields, "document_open"},
    {RequestKind::snapshot, "snapshot", "Keeps the tables as they are under a name", kNameFields},
    {RequestKind::restore, "restore", "Brings back the tables kept under a name", kNameFields,
     "document_open"},
    {RequestKind::quit, "quit", "Ends the simulator; the answer comes first", {}},
    {RequestKind::subscribe,
     "subscribe",
     "Starts events on this connection",
     kEventFields,
     {},
     true},
    {RequestKind::unsubscribe,
     "unsubscribe",
     "Stops events on this connection",
     kEventFields,
     {},
     true},
};

// The codes named by the requests above (timeout, failed, document_open) each have an entry here,
// and a new one needs adding in both places.
constexpr FailureCode kCodes[] = {
    {"bad_json", "the request is not JSON (or not UTF-8)"},
    {"bad_request", "the request or one of its fields is wrong"},
    {"unknown_request", "no such request"},
    {"timeout", "a wait ended without a match"},
    {"failed", "the printer could not do it (a save that failed, say)"},
    {"document_open", "load, set or restore while a document is open"},
    {"unauthorized", "a client on another machine without the token"},
};

}  // namespace

std::span<const ControlRequest> controlRequests() {
  return kRequests;
}

const ControlRequest* findControlRequest(std::string_view name) {
  // Whole names are compared, case included, so "Status" or an empty name gives nullptr.
  const auto it = std::ranges::find(kRequests, name, &ControlRequest::name);
  return it == std::end(kRequests) ? nullptr : &*it;
}

std::span<const FailureCode> failureCodes() {
  return kCodes;
}

}  // namespace krv
