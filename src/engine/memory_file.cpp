#include "engine/memory_file.h"

#include <array>
#include <optional>
#include <span>
#include <stdexcept>

#include "engine/memory_rules.h"
#include "engine/number.h"
#include "journal/format.h"
#include "link/protocol.h"

namespace krv {
namespace {

constexpr int kSlots = 17;
constexpr int kLines = 4 * kSlots;
constexpr std::size_t kQuotedMax = 40;

// A line as a message may show it: bytes outside printable ASCII as \xHH,
// never raw, and a long line cut with its length said.
std::string quotable(std::string_view line) {
  std::string out;
  for (const char c : line.substr(0, kQuotedMax)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(hexDigit(b >> 4));
      out.push_back(hexDigit(b));
    }
  }
  if (line.size() > kQuotedMax) out += "... (" + std::to_string(line.size()) + " characters)";
  return out;
}

// Takes the next line off `text`, without its LF and a CR before it.
std::string_view takeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string serializeFiscalMemory(const FiscalMemory& m) {
  std::string out;
  out.reserve(68 * 12);
  for (int i = 0; i < kSlots; ++i) {
    for (const Table* table : m.tables()) {
      out += plainDecimal((*table)[i]);
      out += "\r\n";
    }
  }
  return out;
}

void parseFiscalMemory(std::string_view text, std::string_view name, FiscalMemory& m) {
  if (text.empty()) {
    throw std::runtime_error(std::string(name) + " is empty: no fiscal memory was read.");
  }
  int lineNo = 0;
  for (int i = 0; i < kSlots; ++i) {
    for (std::size_t t = 0; t < m.tables().size(); ++t) {
      Table* const table = m.tables()[t];
      const bool counters = static_cast<int>(t) == kCountersTable;
      const auto slot = static_cast<std::size_t>(i);
      ++lineNo;
      if (text.empty()) {
        throw std::runtime_error(std::string(name) + " line " + std::to_string(lineNo) +
                                 ": the file ends after " + std::to_string(lineNo - 1) + " of " +
                                 std::to_string(kLines) + " lines.");
      }
      const std::string_view line = takeLine(text);
      // Full 64-bit values: the save writes them, so they must come back.
      const auto v = parseInteger64(line);
      if (!v) {
        throw std::runtime_error(std::string(name) + " line " + std::to_string(lineNo) + ": " +
                                 notAnIntegerMessage(quotable(line)));
      }
      auto refuse = [&](const std::string& why) {
        throw std::runtime_error(std::string(name) + " line " + std::to_string(lineNo) + ": " +
                                 why);
      };
      // A value no printer holds stops the load as a line that is not a
      // number does: what the file gives must be what the printer can
      // show, answer and hand to a control channel's load.
      if (const SlotRange range = slotRange(counters, slot); !range.holds(*v)) {
        const auto names = counters ? std::span<const std::string_view>(kCounterSlotNames)
                                    : std::span<const std::string_view>(kTotalSlotNames);
        refuse(std::to_string(*v) + " is out of range for " + std::string(kTableNames[t]) + "." +
               (slot < names.size() ? std::string(names[slot]) : std::to_string(slot)) + " (" +
               std::to_string(range.low) + " to " + std::to_string(range.high) + ").");
      }
      // With the last amount slot read, the table's totals are known.
      if (!counters && i == kAmountSlots - 1) {
        Table whole = *table;
        whole[slot] = *v;
        if (!sumsInRange(whole)) {
          refuse("the totals of " + std::string(kTableNames[t]) +
                 " leave the signed 64-bit range.");
        }
      }
      (*table)[slot] = *v;
    }
  }
  // Blank lines may follow (an editor's last line end); anything else is
  // content the tables cannot hold, so the file did not load whole.
  while (!text.empty()) {
    ++lineNo;
    const std::string_view line = takeLine(text);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    throw std::runtime_error(std::string(name) + " line " + std::to_string(lineNo) + ": '" +
                             quotable(line) + "' comes after the " + std::to_string(kLines) +
                             " lines of the fiscal memory and was not read.");
  }
}

void StoredMemory::load(FiscalMemory& m) {
  // Whole only once it has been read to the end; a store that cannot read
  // the file leaves it damaged too (a save must not destroy what it holds).
  whole_ = false;
  const std::optional<std::string> text = store_.read();
  if (text) parseFiscalMemory(*text, store_.name(), m);
  whole_ = true;
}

std::string StoredMemory::save(const FiscalMemory& m, const LocalTime& now) {
  std::string note;
  if (!whole_) {
    note = "kept the damaged file as " + store_.keepAside(".damaged-" + fileStamp(now));
    whole_ = true;
  }
  store_.replace(serializeFiscalMemory(m));
  return note;
}

}  // namespace krv
