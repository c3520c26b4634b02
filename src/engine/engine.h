#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/state.h"
#include "journal/journal.h"
#include "link/answer.h"
#include "link/port.h"
#include "link/protocol.h"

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
std::string joinFields(std::span<const std::string> parts);
std::string joinFields(std::initializer_list<std::string> parts);

// What the interpreter gives back for one payload: the answer and the
// fiscal status word to send with it.
struct CommandResult {
  Answer answer;
  std::string fiscalStatus;
  // The command opened, moved on or ended a document, or ran a report: a
  // printer writes its memory then, before it answers.
  bool storeNow = false;
};

// The fiscal printer: its memory, its document state machine and its
// commands. Takes a payload, returns the typed answer and the status word;
// prints through the journal and writes DC2 bytes through the port,
// nothing else.
class Engine {
 public:
  Engine(Journal& journal, Port& port) : journal_(journal), port_(port) {}

  // Runs one command. Always answers: the command's own answer or a
  // refusal; a refusal turns the status word into "8620", which stays until
  // '@', 'E', 'H' or 'J' sets another.
  CommandResult execute(std::string_view payload);
  // An answer given without running the command (an injected fault); a
  // refusal counts as one of the command's own.
  CommandResult answerWithoutRunning(Answer answer) { return finish(std::move(answer)); }

  // Start-up values: status word "0600", no payment under way.
  void resetForStart();
  const std::string& fiscalStatus() const { return fiscalStatus_; }

  FiscalMemory memory;

 private:
  Answer dispatch(const Fields& f);
  CommandResult finish(Answer answer);

  Answer openFiscalDocument(const Fields& f);  // '@'
  Answer fiscalText(const Fields& f);          // 'A'
  Answer item(const Fields& f);                // 'B'
  Answer subtotal(const Fields& f);            // 'C'
  Answer payment(const Fields& f);             // 'E'
  Answer openNonFiscal(const Fields& f);       // 'H'
  Answer nonFiscalText(const Fields& f);       // 'I'
  Answer closeNonFiscal(const Fields& f);      // 'J'
  Answer openDrawer(const Fields& f);          // '{'
  Answer statusQuery(const Fields& f);         // '8'
  Answer report(const Fields& f);              // '9'
  Answer identification(const Fields& f);      // 0x80

  std::string statusText(const Fields& f);
  std::string documentStatus();                           // '8' 'N'
  void printReport(std::string_view kind, bool zReport);  // '9' on paper
  std::string dayTotalsFields();                          // '9' answer
  // Cuts the paper, leaves no document open and answers the payment's
  // closing fields.
  Answer closeDocument();

  Journal& journal_;
  Port& port_;
  std::string fiscalStatus_{kStatusIdle};
  // The base the last payment charged IGTF on (0: none); a payment begun
  // with 'B' answers it only when a later 'E' closes the document.
  std::int64_t igtfBase_ = 0;
};

inline constexpr std::string_view kIdentification =
    "QXW9000001\x1cJ-40718253-6\x1c"
    "26.5\x1c"
    "1df0de\x1c"
    "22003c000947313037363132\x1c"
    "B";

}  // namespace krv
