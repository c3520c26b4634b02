#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/state.h"
#include "journal/journal.h"
#include "link/port.h"

namespace krv {

// The field list of one payload, split at each FS. A field the frame does
// not carry reads as empty, so every command answers: hosts written from the
// public protocol leave trailing fields out ('@' with name and RIF only).
class Fields {
 public:
  explicit Fields(std::string_view payload);
  std::size_t size() const { return fields_.size(); }
  std::string_view operator[](std::size_t i) const {
    return i < fields_.size() ? fields_[i] : std::string_view();
  }

 private:
  std::vector<std::string_view> fields_;
};

// Data answers are values joined by single FS bytes.
std::string joinFields(std::initializer_list<std::string> parts);

// The fiscal printer: its memory, its document state machine and its
// commands. Takes a payload, returns the answer; prints through the journal
// and writes DC2 bytes through the port, nothing else.
class Engine {
 public:
  Engine(Journal& journal, Port& port) : journal_(journal), port_(port) {}

  // Always answers: the command's own answer or its "ERROR n".
  std::string execCommand(std::string_view payload);

  EngineState state;

 private:
  std::string openFiscalDocument(const Fields& f);  // '@'
  std::string fiscalText(const Fields& f);          // 'A'
  std::string item(const Fields& f);                // 'B'
  std::string subtotal(const Fields& f);            // 'C'
  std::string payment(const Fields& f);             // 'E'
  std::string openNonFiscal(const Fields& f);       // 'H'
  std::string nonFiscalText(const Fields& f);       // 'I'
  std::string closeNonFiscal(const Fields& f);      // 'J'
  std::string openDrawer(const Fields& f);          // '{'
  std::string statusQuery(const Fields& f);         // '8'
  std::string report(const Fields& f);              // '9'

  std::string closingAnswer() const;
  void printDocumentHead(std::string_view numberLabel, std::int64_t number);

  Journal& journal_;
  Port& port_;
};

inline constexpr std::string_view kErr0 = "ERROR 0";
inline constexpr std::string_view kIdentification =
    "QXW9000001\x1cJ-40718253-6\x1c"
    "26.5\x1c"
    "1df0de\x1c"
    "22003c000947313037363132\x1c"
    "B";

}  // namespace krv
