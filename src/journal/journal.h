#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/clock.h"
#include "journal/fiscal_tables.h"
#include "journal/format.h"
#include "journal/regional.h"
#include "journal/sink.h"

namespace krv {

inline constexpr std::string_view kSeparatorLine = "----------------------------------------";
inline constexpr std::string_view kPaperCutLine = "========= CORTE DE PAPEL ===============";

// What a simulated fault prints where it strikes, so the tester finds it
// on the paper among the documents.
namespace faultLine {
inline constexpr std::string_view kNoReply = "*** FALLA SIMULADA: sin respuesta ***";
inline constexpr std::string_view kError0 = "*** FALLA SIMULADA: ERROR 0 forzado ***";
inline constexpr std::string_view kBadChecksum = "*** FALLA SIMULADA: checksum erroneo ***";
inline std::string busy(std::string_view status) {
  return "*** FALLA SIMULADA: ocupada, estado " + std::string(status) + " ***";
}
inline std::string delayed(int ms) {
  return "*** FALLA SIMULADA: respuesta demorada " + std::to_string(ms) + " ms ***";
}
inline std::string split(int ms) {
  return "*** FALLA SIMULADA: respuesta cortada, pausa " + std::to_string(ms) + " ms ***";
}
}  // namespace faultLine

// The printer's paper: every line, header, amount and date the engine shows
// passes through here, so the formats live in one place.
class Journal {
 public:
  Journal(JournalSink& sink, Clock& clock, const RegionalSettings& regional)
      : sink_(sink), clock_(clock), regional_(regional) {}

  void printLine(std::string_view line) { sink_.printLine(line); }
  void printHeader();
  // A label left-aligned in 23 columns, then the amount in 17: 40 columns.
  void printAmount(std::string_view label, std::int64_t centimos);
  // A document's number line (label in 30 columns, then the number in 10)
  // and its date line.
  void printDocumentHead(std::string_view label, std::int64_t number);

  // Prints the tax block of one document: a class shows only with a
  // positive base, its tax line with it.
  void printDocumentTaxes(const Totals& doc);
  // Prints the tax summary of one day-totals table and returns its grand
  // total.
  std::int64_t printTotals(const Totals& table);

  std::string fmtAmount(std::int64_t centimos) const {
    return formatAmount(centimos, regional_.separators().decimal);
  }
  std::string fmtQuantityLine(std::int64_t quantity, std::int64_t price,
                              Extended lineAmount) const {
    return formatQuantityLine(quantity, price, lineAmount, regional_.separators().decimal);
  }
  // Reads the clock afresh at every call.
  std::string now(std::string_view pattern) {
    return formatDateTime(pattern, clock_.now(), regional_.separators());
  }

 private:
  JournalSink& sink_;
  Clock& clock_;
  const RegionalSettings& regional_;
};

}  // namespace krv
