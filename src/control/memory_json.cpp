/*
 * Turns the fiscal memory's four tables into JSON and back, and resolves textual slot names for
 * single assignments. A whole load runs from memoryFromJson through readTable, which checks each
 * value's own range as it is stored and the table's totals once it is filled. A single change runs
 * from assignSlot through findSlot and parseValue to setSlot, which applies the same two checks.
 * Bad values end in a MemoryValueError; findSlot alone reports through its error string and an
 * empty result.
 */
#include "control/memory_json.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/memory_rules.h"

namespace krv {
namespace {

using json = nlohmann::json;

// A position in this list is also the table's index into FiscalMemory::tables(), so both must keep
// the same order.
constexpr const auto& kTables = kTableNames;
// The error texts spell this out as "17 integers" and "0 to 16"; they must change with it.
constexpr int kSlots = 17;

// What a status answer holds beside the tables: a load of a whole status
// passes over these, and refuses any other unknown field (a misspelt
// table would otherwise load as zeros without a word).
constexpr const char* kStatusOnly[] = {
    "fiscalStatus", "printerStatus", "faults",      "port",     "hostPort",  "memory",
    "debug",        "clock",         "journalNext", "framesIn", "framesOut", "hostFindings"};

template <class Name, std::size_t N>
int indexOf(const Name (&names)[N], std::string_view name) {
  const auto it = std::find(std::begin(names), std::end(names), name);
  return it == std::end(names) ? -1 : static_cast<int>(it - std::begin(names));
}

std::span<const std::string_view> slotNames(int table) {
  if (table == kCountersTable) return kCounterSlotNames;
  return kTotalSlotNames;
}

// A slot past the named ones is written by number, as in "docTotals.16". findSlot accepts both
// forms, so the result can be given back as a name.
std::string fieldName(SlotName s) {
  const auto names = slotNames(s.table);
  std::string out = std::string(kTables[s.table]) + ".";
  if (s.slot < static_cast<int>(names.size())) {
    return out + std::string(names[static_cast<std::size_t>(s.slot)]);
  }
  return out + std::to_string(s.slot);
}

// A number with a fraction or exponent, even 1.0, is held as floating point and refused here.
std::int64_t integer(const json& v, const std::string& field) {
  if (!v.is_number_integer()) throw MemoryValueError("'" + field + "' must be an integer");
  // 9223372036854775808 parses as an unsigned integer and would turn negative in the conversion
  // below, so it must be caught first.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw MemoryValueError("'" + field + "' is out of range (a signed 64-bit value)");
  }
  return v.get<std::int64_t>();
}

const Table& tableOf(const FiscalMemory& m, int table) {
  return *m.tables()[static_cast<std::size_t>(table)];
}

// Checks one slot's own range before writing, so a refused value leaves the slot as it was. It
// does not look at the table's totals: callers must follow it with sumsFit.
void setInRange(FiscalMemory& m, SlotName where, std::int64_t value, std::string_view name) {
  const SlotRange range =
      slotRange(where.table == kCountersTable, static_cast<std::size_t>(where.slot));
  if (!range.holds(value)) {
    throw MemoryValueError("'" + std::string(name) + "' is out of range: " + std::to_string(value) +
                           " is not from " + std::to_string(range.low) + " to " +
                           std::to_string(range.high));
  }
  (*m.tables()[static_cast<std::size_t>(where.table)])[static_cast<std::size_t>(where.slot)] =
      value;
}

// The totals the printer makes of a table must stay within 64 bits too,
// or its subtotal, payment or report could not show them.
bool sumsFit(const FiscalMemory& m, int table) {
  return table == kCountersTable || sumsInRange(tableOf(m, table));
}

// Slots the object doesn't mention keep what `m` already holds. A throw can leave the table half
// filled, so the caller must discard `m` then, as memoryFromJson does with its local.
void readTable(const json& t, int table, FiscalMemory& m) {
  const std::string name(kTables[table]);
  if (!t.is_object()) throw MemoryValueError("'" + name + "' must be an object");
  Table& slots = *m.tables()[static_cast<std::size_t>(table)];
  // The list is taken before the names, whatever their order in the object, so that the names can
  // be compared with it.
  const auto all = t.find("slots");
  if (all != t.end()) {
    if (!all->is_array() || all->size() != kSlots) {
      throw MemoryValueError("'" + name + ".slots' must be a list of 17 integers");
    }
    for (int i = 0; i < kSlots; ++i) {
      const std::string field = name + ".slots[" + std::to_string(i) + "]";
      setInRange(m, {table, i}, integer((*all)[static_cast<std::size_t>(i)], field), field);
    }
  }
  const auto names = slotNames(table);
  for (const auto& [key, value] : t.items()) {
    if (key == "slots") continue;
    const auto it = std::find(names.begin(), names.end(), key);
    if (it == names.end()) throw MemoryValueError("no slot '" + key + "' in '" + name + "'");
    const int slot = static_cast<int>(it - names.begin());
    const std::string field = name + "." + key;
    const std::int64_t v = integer(value, field);
    // Beside a list, a name may only repeat its value: with 5 in the list, 5 passes and 7 is
    // refused. Without a list, the name alone sets the slot.
    if (all != t.end() && slots[static_cast<std::size_t>(slot)] != v) {
      throw MemoryValueError("'" + field + "' is " + std::to_string(v) + " but its place in '" +
                             name + ".slots' holds " +
                             std::to_string(slots[static_cast<std::size_t>(slot)]));
    }
    setInRange(m, {table, slot}, v, field);
  }
  // Totals are judged on the finished table, so the order of the keys cannot decide whether it
  // loads.
  if (!sumsFit(m, table)) {
    throw MemoryValueError("the totals of '" + name + "' leave the signed 64-bit range");
  }
}

std::int64_t parseValue(std::string_view text, std::string_view name) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it can't use, so "12x" yields 12 without an error;
  // only the end check refuses it. A leading space or "+" is refused as well.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw MemoryValueError("'" + std::string(text) + "' for " + std::string(name) +
                           " is not a whole number (a signed 64-bit value)");
  }
  return v;
}

}  // namespace

json tableJson(const Table& table, bool counters) {
  json out = json::object();
  // Any index but the counters' gives the totals' names, so 0 stands for all three other tables.
  const auto names = slotNames(counters ? kCountersTable : 0);
  for (std::size_t i = 0; i < names.size(); ++i) out[std::string(names[i])] = table[i];
  out["slots"] = table;
  return out;
}

json memoryJson(const FiscalMemory& m) {
  json out;
  out["docState"] = m.counters[CounterSlot::docState];
  const auto tables = m.tables();
  for (int t = 0; t < 4; ++t) {
    out[std::string(kTables[t])] =
        tableJson(*tables[static_cast<std::size_t>(t)], t == kCountersTable);
  }
  return out;
}

// Builds a fresh memory and returns it only when everything has passed; tables left out keep their
// initial values.
FiscalMemory memoryFromJson(const json& j) {
  if (!j.is_object()) throw MemoryValueError("the fiscal memory is a JSON object of its tables");
  FiscalMemory m;
  for (const auto& [key, value] : j.items()) {
    if (const int t = indexOf(kTables, key); t >= 0) {
      readTable(value, t, m);
    } else if (key != "docState" && indexOf(kStatusOnly, key) < 0) {
      throw MemoryValueError("unknown field '" + key + "' (expected docState, docTotals, " +
                             "invoiceTotals, counters, creditTotals)");
    }
  }
  // Handled after the loop because the comparison needs `counters` already read. Given without
  // `counters`, it sets the slot by itself; given with it, the two must agree.
  if (const auto state = j.find("docState"); state != j.end()) {
    const std::int64_t v = integer(*state, "docState");
    const bool inCounters = j.contains("counters");
    if (inCounters && v != m.counters[CounterSlot::docState]) {
      throw MemoryValueError("'docState' is " + std::to_string(v) + " but 'counters' holds " +
                             std::to_string(m.counters[CounterSlot::docState]));
    }
    setSlot(m, {kCountersTable, static_cast<int>(CounterSlot::docState)}, v, "docState");
  }
  return m;
}

std::optional<SlotName> findSlot(std::string_view name, std::string& error) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    // Counter names are the only slot names no other table uses.
    const int slot = indexOf(kCounterSlotNames, name);
    if (slot >= 0) return SlotName{kCountersTable, slot};
    error = "no slot '" + std::string(name) +
            "': write TABLE.NAME or TABLE.N (docTotals, invoiceTotals, counters, creditTotals), "
            "or a counter's name";
    return std::nullopt;
  }
  const std::string_view tableName = name.substr(0, dot);
  const std::string_view slotName = name.substr(dot + 1);
  const int table = indexOf(kTables, tableName);
  if (table < 0) {
    error = "no table '" + std::string(tableName) +
            "' (docTotals, invoiceTotals, counters, creditTotals)";
    return std::nullopt;
  }
  const auto names = slotNames(table);
  // Names are tried before numbers. Only the first dot splits, so any later one belongs to the
  // slot's name.
  if (const auto it = std::find(names.begin(), names.end(), slotName); it != names.end()) {
    return SlotName{table, static_cast<int>(it - names.begin())};
  }
  int slot = -1;
  const auto [end, ec] = std::from_chars(slotName.data(), slotName.data() + slotName.size(), slot);
  // "docTotals.16" gives slot 16, while ".17", ".-1" and ".3x" fail the bound, the sign and the
  // end check in turn.
  if (!slotName.empty() && ec == std::errc() && end == slotName.data() + slotName.size() &&
      slot >= 0 && slot < kSlots) {
    return SlotName{table, slot};
  }
  error = "no slot '" + std::string(slotName) + "' in " + std::string(tableName) +
          " (its names, or 0 to 16)";
  return std::nullopt;
}

bool isDocState(SlotName where) {
  return where.table == kCountersTable && where.slot == static_cast<int>(CounterSlot::docState);
}

// Works on a copy, so a value that fails either check leaves `m` untouched. Only the changed
// table's totals need checking again.
void setSlot(FiscalMemory& m, SlotName where, std::int64_t value, std::string_view name) {
  FiscalMemory next = m;
  setInRange(next, where, value, name);
  if (!sumsFit(next, where.table)) {
    throw MemoryValueError("'" + std::string(name) + "' = " + std::to_string(value) +
                           " would carry the totals of " + std::string(kTables[where.table]) +
                           " beyond the signed 64-bit range");
  }
  m = next;
}

// For "docTotals.16=5", findSlot gives slot 16 of docTotals and parseValue gives 5. The split is
// at the first "=", so "docTotals.16=1=2" is refused for its value "1=2".
void assignSlot(FiscalMemory& m, std::string_view assignment) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string_view::npos) {
    throw MemoryValueError("'" + std::string(assignment) + "' is not NAME=VALUE");
  }
  const std::string_view name = assignment.substr(0, eq);
  std::string error;
  const auto where = findSlot(name, error);
  if (!where) throw MemoryValueError(error);
  setSlot(m, *where, parseValue(assignment.substr(eq + 1), fieldName(*where)), fieldName(*where));
}

}  // namespace krv
