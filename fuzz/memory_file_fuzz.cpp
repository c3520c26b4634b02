// The memory-file reader on arbitrary file contents, checked against a
// plain reference: refuse more than 64 KiB, drop a UTF-8 byte order mark or
// turn UTF-16 (LE or BE, by its mark) into bytes, split at CR LF, LF or CR,
// read 68 lines in slot order with a simple parser after dropping blanks
// around each, stop at the first line that is not a number, or holds what
// no printer does, or at content after the 68th, and say so with the line
// shown safely.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memory_file.h"
#include "engine/number.h"
#include "reference_parse.h"
#include "text/memory_words.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "memory_file_fuzz: %s\n", what);
  std::abort();
}

struct Outcome {
  std::vector<std::int64_t> slots;  // file order
  std::string error;
};

// Printable ASCII as itself (backslash excepted), everything else \xHH;
// the first 40 bytes, then the length of a longer line.
std::string shown(std::string_view line) {
  std::string out;
  char hex[8];
  for (std::size_t i = 0; i < line.size() && i < 40; ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b >= 32 && b <= 126 && b != 92) {
      out += static_cast<char>(b);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  if (line.size() > 40) out += "... (" + std::to_string(line.size()) + " characters)";
  return out;
}

// What no printer holds, written out plainly: line n (from 0) is slot n / 4
// of table n % 4 (docTotals, invoiceTotals, counters, creditTotals). The
// numbers have ten digits, the state is 0 to 4, an IGTF is 0 or more, and
// once a totals table's nine amounts are read, its sums (all nine, the four
// amounts before the taxes, the three taxes) and the base of its IGTF
// (igtf / 0.03 on the x87 unit) lie within 64 bits. `before` holds the
// lines read so far.
std::string rangeError(std::size_t n, std::int64_t v, const std::vector<std::int64_t>& before) {
  static const char* const kTables[] = {"docTotals", "invoiceTotals", "counters", "creditTotals"};
  static const char* const kCounters[] = {"lastInvoiceNo", "lastCreditNoteNo", "lastNonFiscalNo",
                                          "paymentCount",  "lastInvoiceDate",  "zReportNo"};
  const std::size_t table = n % 4;
  const std::size_t slot = n / 4;
  auto outOf = [&](const std::string& name, std::int64_t low, std::int64_t high) {
    if (v >= low && v <= high) return std::string();
    return std::to_string(v) + " is out of range for " + kTables[table] + "." + name + " (" +
           std::to_string(low) + " to " + std::to_string(high) + ").";
  };
  if (table == 2) {
    if (slot == 7) return outOf("docState", 0, 4);
    if (slot <= 5 && slot != 4) return outOf(kCounters[slot], 0, 9999999999);
    return "";
  }
  if (slot != 8) return "";
  if (const std::string e = outOf("igtf", 0, INT64_MAX); !e.empty()) return e;
  __extension__ typedef __int128 Wide;
  Wide all = v;
  Wide amounts = 0;
  Wide taxes = 0;
  for (std::size_t s = 0; s < 8; ++s) {
    const std::int64_t x = before[s * 4 + table];
    all += x;
    if (s < 4) amounts += x;
    if (s > 4) taxes += x;
  }
  auto fits = [](Wide w) { return w >= INT64_MIN && w <= INT64_MAX; };
  if (fits(all) && fits(amounts) && fits(taxes) && static_cast<long double>(v) / 0.03L < 0x1p63L) {
    return "";
  }
  return std::string("the totals of ") + kTables[table] + " leave the signed 64-bit range.";
}

// UTF-16 units below 0x80 as bytes, others in UTF-8; a last odd byte kept.
std::string decoded(std::string_view raw) {
  if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") return std::string(raw.substr(3));
  if (raw.size() < 2 ||
      !((raw[0] == '\xFF' && raw[1] == '\xFE') || (raw[0] == '\xFE' && raw[1] == '\xFF'))) {
    return std::string(raw);
  }
  const bool le = raw[0] == '\xFF';
  std::string out;
  std::size_t i = 2;
  for (; i + 1 < raw.size(); i += 2) {
    const unsigned a = static_cast<unsigned char>(raw[i]);
    const unsigned b = static_cast<unsigned char>(raw[i + 1]);
    const unsigned u = le ? a | (b << 8) : (a << 8) | b;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  if (i < raw.size()) out += raw[i];
  return out;
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

Outcome referenceLoad(std::string_view raw) {
  Outcome out;
  if (raw.size() > 64 * 1024) {
    out.error = "memoria.pf is too large: " + std::to_string(raw.size()) +
                " bytes, where a fiscal memory takes at most 64 KiB; nothing was read.";
    out.slots.resize(68, 0);
    return out;
  }
  const std::string whole = decoded(raw);
  std::string_view text = whole;
  if (text.empty()) {
    out.error = "memoria.pf is empty: no fiscal memory was read.";
    out.slots.resize(68, 0);
    return out;
  }
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size()) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  for (std::size_t n = 0; n < 68; ++n) {
    const std::string where = "memoria.pf line " + std::to_string(n + 1) + ": ";
    if (n >= lines.size()) {
      out.error = where + "the file ends after " + std::to_string(n) + " of 68 lines.";
      break;
    }
    const std::string_view line = lines[n];
    std::string_view number = line;
    while (!number.empty() && blank(number.front())) number.remove_prefix(1);
    while (!number.empty() && blank(number.back())) number.remove_suffix(1);
    const auto v = number.empty() ? std::nullopt : referenceParse(number, 64);
    if (!v) {
      out.error = where + "'" + shown(line) + "' is not a valid integer value.";
      break;
    }
    const std::string bad = rangeError(n, *v, out.slots);
    if (!bad.empty()) {
      out.error = where + bad;
      break;
    }
    out.slots.push_back(*v);
  }
  // Past the 68 lines only blank lines may follow.
  for (std::size_t n = 68; out.error.empty() && n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    out.error = "memoria.pf line " + std::to_string(n + 1) + ": '" + shown(line) +
                "' comes after the 68 lines of the fiscal memory and was not read.";
  }
  out.slots.resize(68, 0);
  return out;
}

std::vector<std::int64_t> fileOrder(const krv::FiscalMemory& s) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < 17; ++i) {
    for (const std::int64_t v :
         {s.docTotals[i], s.invoiceTotals[i], s.counters[i], s.creditTotals[i]}) {
      out.push_back(v);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  krv::FiscalMemory s;
  std::string error;
  try {
    krv::parseFiscalMemory(text, "memoria.pf", s);
  } catch (const krv::MemoryDamaged& e) {
    error = krv::damageText(krv::Language::english, e.damage());
  }

  const Outcome expected = referenceLoad(text);
  if (error != expected.error) fail("error differs from the reference");
  for (const char c : error) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      fail("raw byte in the message");
    }
  }
  if (fileOrder(s) != expected.slots) fail("slots differ from the reference");

  // Whatever was loaded, saved and loaded again, is the same memory.
  if (error.empty()) {
    const std::string saved = krv::serializeFiscalMemory(s);
    if (referenceLoad(saved).slots != expected.slots || !referenceLoad(saved).error.empty()) {
      fail("saved text does not load back");
    }
  }
  return 0;
}
