#include "engine/memory_file.h"

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "engine/memory_rules.h"
#include "engine/number.h"
#include "journal/format.h"
#include "link/protocol.h"

namespace krv {
namespace {

constexpr int kSlots = 17;
static_assert(kMemoryFileLines == 4 * kSlots);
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

void appendUtf8(std::string& out, unsigned unit) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

// The text as 8-bit characters, without a byte order mark: UTF-16 units
// below 0x80 are the characters the digits and line ends are; any other
// is kept as UTF-8, which a message shows as \xHH and no number accepts.
std::string decoded(std::string_view raw, MemoryTextForm& form) {
  using Encoding = MemoryTextForm::Encoding;
  if (raw.starts_with("\xEF\xBB\xBF")) {
    form.encoding = Encoding::utf8WithBom;
    return std::string(raw.substr(3));
  }
  const bool le = raw.starts_with("\xFF\xFE");
  if (!le && !raw.starts_with("\xFE\xFF")) return std::string(raw);
  form.encoding = le ? Encoding::utf16le : Encoding::utf16be;
  raw.remove_prefix(2);
  std::string out;
  out.reserve(raw.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    const auto first = static_cast<unsigned char>(raw[i]);
    const auto second = static_cast<unsigned char>(raw[i + 1]);
    appendUtf8(out, le ? first | (second << 8) : (first << 8) | second);
  }
  if (raw.size() % 2 != 0) out.push_back(raw.back());  // half a unit: shown, never a number
  return out;
}

// Takes the next line off `text`, without its line end: CR LF, LF or CR.
std::string_view takeLine(std::string_view& text, MemoryTextForm& form) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) {
    const std::string_view line = text;
    text = {};
    return line;
  }
  const std::string_view line = text.substr(0, end);
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
    text.remove_prefix(end + 2);
  } else {
    (text[end] == '\n' ? form.lfEnds : form.crEnds) = true;
    text.remove_prefix(end + 1);
  }
  return line;
}

std::string_view withoutBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

[[noreturn]] void damaged(MemoryDamage::Kind kind, std::string_view name, int line = 0,
                          std::string shown = {}) {
  MemoryDamage d;
  d.kind = kind;
  d.file = std::string(name);
  d.line = line;
  d.shown = std::move(shown);
  throw MemoryDamaged(std::move(d));
}

}  // namespace

MemoryDamaged::MemoryDamaged(MemoryDamage damage)
    : std::runtime_error(damage.file), damage_(std::move(damage)) {}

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

void parseFiscalMemory(std::string_view raw, std::string_view name, FiscalMemory& m,
                       MemoryTextForm* formOut) {
  if (raw.size() > kMaxMemoryFileBytes) {
    MemoryDamage d;
    d.kind = MemoryDamage::Kind::tooLarge;
    d.file = std::string(name);
    d.size = raw.size();
    throw MemoryDamaged(std::move(d));
  }
  MemoryTextForm form;
  const std::string whole = decoded(raw, form);
  std::string_view text = whole;
  if (text.empty()) damaged(MemoryDamage::Kind::empty, name);
  int lineNo = 0;
  for (int i = 0; i < kSlots; ++i) {
    for (std::size_t t = 0; t < m.tables().size(); ++t) {
      Table* const table = m.tables()[t];
      const bool counters = static_cast<int>(t) == kCountersTable;
      const auto slot = static_cast<std::size_t>(i);
      ++lineNo;
      if (text.empty()) damaged(MemoryDamage::Kind::ends, name, lineNo);
      const std::string_view line = takeLine(text, form);
      const std::string_view number = withoutBlanks(line);
      // Full 64-bit values: the save writes them, so they must come back.
      const auto v = number.empty() ? std::nullopt : parseInteger64(number);
      if (!v) damaged(MemoryDamage::Kind::notANumber, name, lineNo, quotable(line));
      form.blanks = form.blanks || number.size() != line.size();
      // A value no printer holds stops the load as a line that is not a
      // number does: what the file gives must be what the printer can
      // show, answer and hand to a control channel's load.
      if (const SlotRange range = slotRange(counters, slot); !range.holds(*v)) {
        const auto names = counters ? std::span<const std::string_view>(kCounterSlotNames)
                                    : std::span<const std::string_view>(kTotalSlotNames);
        MemoryDamage d;
        d.kind = MemoryDamage::Kind::outOfRange;
        d.file = std::string(name);
        d.line = lineNo;
        d.slot = std::string(kTableNames[t]) + "." +
                 (slot < names.size() ? std::string(names[slot]) : std::to_string(slot));
        d.value = *v;
        d.low = range.low;
        d.high = range.high;
        throw MemoryDamaged(std::move(d));
      }
      // With the last amount slot read, the table's totals are known.
      if (!counters && i == kAmountSlots - 1) {
        Table sums = *table;
        sums[slot] = *v;
        if (!sumsInRange(sums)) {
          MemoryDamage d;
          d.kind = MemoryDamage::Kind::totalsOutOfRange;
          d.file = std::string(name);
          d.line = lineNo;
          d.slot = std::string(kTableNames[t]);
          throw MemoryDamaged(std::move(d));
        }
      }
      (*table)[slot] = *v;
    }
  }
  // Blank lines may follow (an editor's last line end); anything else is
  // content the tables cannot hold, so the file did not load whole.
  while (!text.empty()) {
    ++lineNo;
    const std::string_view line = takeLine(text, form);
    if (withoutBlanks(line).empty()) continue;
    damaged(MemoryDamage::Kind::extraLine, name, lineNo, quotable(line));
  }
  if (formOut) *formOut = form;
}

void StoredMemory::load(FiscalMemory& m) {
  // Whole only once it has been read to the end; a store that cannot read
  // the file leaves it damaged too (a save must not destroy what it holds).
  whole_ = false;
  form_ = {};
  std::optional<std::string> text;
  try {
    text = store_.read();
  } catch (const MemoryRefused&) {
    throw;
  } catch (const MemoryDamaged&) {
    throw;
  } catch (const std::runtime_error& e) {
    MemoryDamage d;
    d.kind = MemoryDamage::Kind::unreadable;
    d.file = store_.name();
    d.reason = e.what();
    throw MemoryDamaged(std::move(d));
  }
  if (text) parseFiscalMemory(*text, store_.name(), m, &form_);
  whole_ = true;
}

SaveNote StoredMemory::prepare(const LocalTime& now) {
  SaveNote note;
  if (!whole_) {
    note.keptDamagedAs = store_.keepAside(".damaged-" + fileStamp(now));
    whole_ = true;
  }
  if (!form_.asSaved()) note.rewrittenFrom = std::exchange(form_, {});
  return note;
}

SaveNote StoredMemory::write(const FiscalMemory& m, const LocalTime& now, bool through) {
  const std::string text = serializeFiscalMemory(m);
  const MemoryTextForm form = form_;
  SaveNote note = prepare(now);
  try {
    if (through) {
      store_.record(text);
    } else {
      store_.replace(text);
    }
  } catch (...) {
    form_ = form;  // said by the save that succeeds
    throw;
  }
  return note;
}

}  // namespace krv
