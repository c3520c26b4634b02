#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/memory_store.h"
#include "journal/clock.h"
#include "journal/regional.h"
#include "journal/sink.h"
#include "link/answer.h"
#include "link/port.h"

namespace krv::test {

struct FakeJournal : JournalSink {
  void printLine(std::string_view line) override { lines.emplace_back(line); }
  std::string text() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  std::vector<std::string> lines;
};

struct FakePort : Port {
  bool write(std::string_view bytes) override { return writeAfter(0, bytes); }
  bool writeAfter(int delayMs, std::string_view bytes) override {
    writes.emplace_back(bytes);
    delays.push_back(delayMs);
    return accept;
  }
  std::string all() const {
    std::string out;
    for (const auto& w : writes) out += w;
    return out;
  }
  std::vector<std::string> writes;
  std::vector<int> delays;  // each write's hold-back, in milliseconds
  bool accept = true;
};

struct FixedClock : Clock {
  LocalTime now() override { return time; }
  LocalTime time{2024, 3, 15, 14, 32, 7};
};

// A memory store in memory. `text` is what is stored (nullopt: nothing yet);
// `kept` collects what keepAside() set aside, by name; a non-empty
// readFails, replaceFails or keepFails makes that call raise it.
struct FakeMemoryStore : MemoryStore {
  std::string name() const override { return "memoria.pf"; }
  std::string location() const override { return "/printer/memoria.pf"; }
  std::optional<std::string> read() override {
    if (!readFails.empty()) throw std::runtime_error(readFails);
    return text;
  }
  void replace(std::string_view t) override {
    if (!replaceFails.empty()) throw std::runtime_error(replaceFails);
    text = std::string(t);
  }
  std::string keepAside(std::string_view suffix) override {
    if (!keepFails.empty()) throw std::runtime_error(keepFails);
    const std::string where = location() + std::string(suffix);
    kept.emplace_back(where, text.value_or(""));
    return where;
  }
  std::optional<std::string> text;
  std::vector<std::pair<std::string, std::string>> kept;  // name, text
  std::string readFails, replaceFails, keepFails;
};

// An answer as the host reads it in a reply: "1" for done, "ERROR n" for a
// refusal, else the data.
inline std::string answerText(const Answer& a) {
  switch (a.kind()) {
    case Answer::Kind::done:
      return "1";
    case Answer::Kind::refused:
      return "ERROR " + std::to_string(a.refusedField());
    case Answer::Kind::data:
      break;
  }
  return a.values();
}

// Builds a request frame: STX, sequence, payload, ETX, four check characters
// (never verified by the printer, so any will do).
inline std::string frame(std::string_view payload, char seq = '!') {
  std::string f;
  f.push_back('\x02');
  f.push_back(seq);
  f.append(payload);
  f.push_back('\x03');
  f.append("0000");
  return f;
}

// Bytes in the notation of the protocol document and the test data:
// <STX>, <ETX>, <FS>, <DC2> or <n> for a byte by its decimal code;
// everything else stands for itself.
inline std::string wire(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      out.push_back(text[i]);
      continue;
    }
    const std::size_t end = text.find('>', i);
    if (end == std::string_view::npos) {
      throw std::invalid_argument("unclosed <...> in: " + std::string(text));
    }
    const std::string name(text.substr(i + 1, end - i - 1));
    if (name == "STX") {
      out.push_back('\x02');
    } else if (name == "ETX") {
      out.push_back('\x03');
    } else if (name == "FS") {
      out.push_back('\x1c');
    } else if (name == "DC2") {
      out.push_back('\x12');
    } else {
      out.push_back(static_cast<char>(std::stoi(name)));
    }
    i = end;
  }
  return out;
}

}  // namespace krv::test
