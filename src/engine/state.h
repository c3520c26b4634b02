#pragma once

#include <cstdint>
#include <string>

#include "journal/journal.h"

namespace krv {

// Slots of counters.
enum CounterSlot : int {
  lastInvoiceNo = 0,
  lastCreditNoteNo = 1,
  lastNonFiscalNo = 2,
  paymentCount = 3,
  lastInvoiceDate = 4,
  zReportNo = 5,
  lastNonFiscalRef = 6,
  docState = 7,
};

// Values of counters[docState].
enum DocState : std::int64_t {
  kIdle = 0,
  kInvoiceOpen = 1,
  kCreditOrNonFiscalOpen = 2,
  kStoredOnly = 3,  // only a memory file can hold it; every document command refuses it
  kPaymentBegun = 4,
};

inline constexpr std::string_view kStatusIdle = "0600";
inline constexpr std::string_view kStatusFiscalDoc = "3600";
inline constexpr std::string_view kStatusNonFiscalDoc = "2600";
inline constexpr std::string_view kStatusError = "8620";  // after any refusal

// Everything the printer remembers. Only the four tables are persistent
// (the memory file); the scalars start afresh at every start.
struct EngineState {
  Table docTotals{};
  Table invoiceTotals{};
  Table counters{};
  Table creditTotals{};

  bool isInvoice = true;
  std::uint8_t descWidth = 20;
  std::string itemLine;
  std::int64_t docTotal = 0;
  std::int64_t igtfBase = 0;
  std::string statusHeader;

  std::int64_t& state() { return counters[docState]; }
  std::int64_t state() const { return counters[docState]; }
};

}  // namespace krv
