#include "engine/memory_rules.h"

#include <initializer_list>
#include <limits>

#include "journal/money.h"

namespace krv {
namespace {

__extension__ typedef __int128 I128;

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

bool fits(I128 v) {
  return v >= kInt64Min && v <= kInt64Max;
}

// Nine 64-bit values sum to far less than 2^127: the wide sum is exact.
I128 wideSum(const Table& t, std::initializer_list<TotalSlot> slots) {
  I128 sum = 0;
  for (const TotalSlot s : slots) sum += t[static_cast<std::size_t>(s)];
  return sum;
}

}  // namespace

SlotRange slotRange(bool counters, std::size_t slot) {
  if (!counters) {
    // An IGTF is charged, never given back.
    if (slot == static_cast<std::size_t>(TotalSlot::igtf)) return {0, kInt64Max};
    return {kInt64Min, kInt64Max};
  }
  switch (static_cast<CounterSlot>(slot)) {
    case CounterSlot::docState:
      return {0, static_cast<std::int64_t>(DocState::paymentBegun)};
    case CounterSlot::lastInvoiceNo:
    case CounterSlot::lastCreditNoteNo:
    case CounterSlot::lastNonFiscalNo:
    case CounterSlot::paymentCount:
    case CounterSlot::zReportNo:
      return {0, kLastDocNo};
    default:
      return {kInt64Min, kInt64Max};  // slots no command writes: whatever a file may hold
  }
}

std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
  const I128 sum = I128{a} + b;
  if (!fits(sum)) return std::nullopt;
  return static_cast<std::int64_t>(sum);
}

std::optional<std::int64_t> checkedAmountSum(const Table& t) {
  I128 sum = 0;
  for (int i = 0; i < kAmountSlots; ++i) sum += t[static_cast<std::size_t>(i)];
  if (!fits(sum)) return std::nullopt;
  return static_cast<std::int64_t>(sum);
}

bool sumsInRange(const Table& t) {
  using enum TotalSlot;
  const std::int64_t igtfSlot = t[static_cast<std::size_t>(igtf)];
  return checkedAmountSum(t).has_value() && fits(wideSum(t, {exempt, baseG, baseR, baseA})) &&
         fits(wideSum(t, {taxG, taxR, taxA})) && (igtfSlot <= 0 || igtfBaseFits(igtfSlot));
}

std::int64_t nonFiscalSinceZReport(const Counters& c) {
  // Below the mark the ten-digit number has rolled over to 1 on the way.
  // A file may hold anything in either slot; the sum wraps, never traps.
  const std::int64_t since = wrapAdd(
      c[CounterSlot::lastNonFiscalNo],
      static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(c[CounterSlot::nonFiscalNoAtZ])));
  return since < 0 ? wrapAdd(since, kLastDocNo) : since;
}

}  // namespace krv
