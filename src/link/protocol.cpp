#include "link/protocol.h"

#include <algorithm>
#include <iterator>

namespace krv {
namespace {

constexpr CommandInfo kCommands[] = {
    {CommandCode::status, "status query"},
    {CommandCode::report, "X or Z report"},
    {CommandCode::openFiscal, "open fiscal document"},
    {CommandCode::fiscalText, "fiscal text line"},
    {CommandCode::item, "item"},
    {CommandCode::subtotal, "subtotal"},
    {CommandCode::payment, "payment and closing"},
    {CommandCode::openNonFiscal, "open non-fiscal document"},
    {CommandCode::nonFiscalText, "non-fiscal text line"},
    {CommandCode::closeNonFiscal, "close non-fiscal document"},
    {CommandCode::drawer, "open cash drawer"},
    {CommandCode::identification, "identification"},
};

constexpr std::string_view kCentimos = "céntimos";
constexpr std::string_view kTenDigits = "ten digits";
constexpr std::string_view kRate = "hundredths of a per cent";
// Shared by the header, general status and report tables, so that a date reads the same in each.
constexpr FieldInfo kDate{"date", "yymmdd", true};

// Request fields, from field 1.
constexpr FieldInfo kOpenFiscalFields[] = {
    {"customer name"},
    {"customer taxpayer number (RIF)"},
    {"credit note: number of the invoice it refers to"},
    {"credit note: serial number of the printer of that invoice"},
    {"credit note: date of that invoice"},
    {"credit note: time of that invoice"},
    {"D for a credit note, anything else an invoice"},
};
constexpr FieldInfo kTextFields[] = {{"text"}};
// Position is meaning: the entry at index 0 describes field 1, and errorMeaning() counts on that.
// Inserting an entry in the middle renames every field after it.
constexpr FieldInfo kItemFields[] = {
    {"description"},
    {"quantity", "thousandths of a unit"},
    {"unit price", kCentimos},
    {"tax code", "0, 1, 800, 1600 or 3100"},
    {"m for a correction, anything else a sale"},
};
constexpr FieldInfo kPaymentFields[] = {{"payment type"}, {"paid amount", kCentimos}};
constexpr FieldInfo kStatusFields[] = {{"sub-query"}};
constexpr FieldInfo kReportFields[] = {{"kind: Z for a Z report, anything else an X report"}};

// Answers.
constexpr FieldInfo kSubtotalAnswer[] = {
    {"always 0"},
    {"always 0"},
    {"exempt amount", kCentimos},
    {"base at 16 %", kCentimos},
    {"rate 16 %", kRate},
    {"tax at 16 %", kCentimos},
    {"base at 8 %", kCentimos},
    {"rate 8 %", kRate},
    {"tax at 8 %", kCentimos},
    {"base at 31 %", kCentimos},
    {"rate 31 %", kRate},
    {"tax at 31 %", kCentimos},
    {"perceived amount", kCentimos},
    {"exempt + the three bases", kCentimos},
    {"total", kCentimos},
};
constexpr FieldInfo kPaymentBegun[] = {{"empty: the payment begun, the next E closes"}};
constexpr FieldInfo kClosingAnswer[] = {
    {"payment count"},
    {"last invoice number", kTenDigits},
    {"last credit-note number", kTenDigits},
    {"IGTF of the payment", kCentimos},
};
constexpr FieldInfo kCloseNonFiscalAnswer[] = {{"last non-fiscal number", kTenDigits}};
constexpr FieldInfo kStatusHeader[] = {
    {"always 38"}, {"always 00"}, {"always 4a"}, kDate, {"time", "hhmm and the letters ii", true},
};
constexpr FieldInfo kGeneralStatus[] = {
    {"always 0"},
    {"document state, after a 0"},
    {"always 45"},
    kDate,
    {"time", "hhmmss", true},
    {"payment count"},
    {"non-fiscal documents since the last Z report"},
    {"last invoice number"},
    {"last non-fiscal number"},
    {"last Z report number"},
};
static_assert(std::size(kGeneralStatus) == kGeneralStatusFields);
static_assert(static_cast<std::size_t>(GeneralStatusField::zReportNo) + 1 == kGeneralStatusFields);
constexpr FieldInfo kReportAnswer[] = {
    {"invoices: exempt", kCentimos},
    {"invoices: base at 8 %", kCentimos},
    {"invoices: tax at 16 %", kCentimos},
    {"always 0"},
    {"always 0"},
    {"credit notes: exempt", kCentimos},
    {"credit notes: base at 8 %", kCentimos},
    kDate,
    {"invoices: base at 31 %", kCentimos},
    {"invoices: tax at 8 %", kCentimos},
    {"invoices: perceived", kCentimos},
    {"invoices: tax at 31 %", kCentimos},
    {"empty"},
    {"credit notes: tax at 16 %", kCentimos},
    {"credit notes: base at 31 %", kCentimos},
    {"credit notes: tax at 8 %", kCentimos},
    {"credit notes: perceived", kCentimos},
    {"credit notes: tax at 31 %", kCentimos},
    {"date and time", "yymmddhhnn and the letters ii", true},
    {"payment count", kTenDigits},
    {"invoices: base at 16 %", kCentimos},
    {"credit notes: base at 16 %", kCentimos},
    {"invoices: IGTF", kCentimos},
    {"credit notes: IGTF", kCentimos},
};
constexpr FieldInfo kIdentificationAnswer[] = {
    {"serial number"}, {"RIF"}, {"fixed text"}, {"fixed text"}, {"fixed text"}, {"fixed text"},
};

// What a status query answers after its header, by the sub-query's letter.
struct StatusAnswer {
  // Compared exactly, so a lower-case letter finds no entry.
  char query;
  // Sized for the longest answer, the three rates of W. Shorter answers leave empty entries at the
  // end.
  FieldInfo values[3];
  // How many entries of the array are filled. It must be kept in step by hand: too small hides a
  // value, too large lists a nameless one.
  std::size_t count;
};
constexpr StatusAnswer kStatusAnswers[] = {
    {'A', {{"invoices: base at 16 %", kCentimos}, {"invoices: tax at 16 %", kCentimos}}, 2},
    {'B', {{"invoices: base at 8 %", kCentimos}, {"invoices: tax at 8 %", kCentimos}}, 2},
    {'C', {{"invoices: base at 31 %", kCentimos}, {"invoices: tax at 31 %", kCentimos}}, 2},
    {'D', {{"always 0"}, {"always 0"}}, 2},
    {'E', {{"invoices: exempt amount", kCentimos}}, 1},
    {'O', {{"credit notes: exempt amount", kCentimos}}, 1},
    {'P', {{"credit notes: base at 16 %", kCentimos}, {"credit notes: tax at 16 %", kCentimos}}, 2},
    {'Q', {{"credit notes: base at 8 %", kCentimos}, {"credit notes: tax at 8 %", kCentimos}}, 2},
    {'R', {{"credit notes: base at 31 %", kCentimos}, {"credit notes: tax at 31 %", kCentimos}}, 2},
    {'S', {{"always 0"}}, 1},
    {'T', {{"last credit-note number"}}, 1},
    {'U', {{"invoices: IGTF", kCentimos}, {"credit notes: IGTF", kCentimos}}, 2},
    {'V', {{"always 26.4"}}, 1},
    {'W', {{"rate 16 %", kRate}, {"rate 8 %", kRate}, {"rate 31 %", kRate}}, 3},
};

struct StatusWord {
  std::string_view word;
  std::string_view meaning;
};
constexpr StatusWord kFiscalStatusWords[] = {
    {kStatusIdle, "at start, and set by E and J"},
    {kStatusFiscalDoc, "set by @"},
    {kStatusNonFiscalDoc, "set by H"},
    {kStatusError, "a refusal; it stays until @, E, H or J sets another word"},
};

}  // namespace

std::uint32_t byteSum(std::string_view bytes) {
  std::uint32_t sum = 0;
  // Where char is signed, a byte such as 0xE9 would count as -23 instead of 233; the cast keeps
  // each byte within 0 to 255. The sum wraps at 32 bits.
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

std::string checkDigits(std::uint32_t sum) {
  std::string digits;
  do {
    digits.insert(digits.begin(), hexDigit(sum));
    sum >>= 4;
  } while (sum != 0);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

// The fields are views into the text, which must outlive them. There is one field more than there
// are separators, empty ones included, so positions never shift: A FS FS B gives "A", "" and "B".
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == FS) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // Runs even when nothing is left, so an empty text gives one empty field and a trailing FS gives
  // an empty last one.
  fields.push_back(text.substr(start));
  return fields;
}

std::span<const CommandInfo> commands() {
  return kCommands;
}

// The result points into the constant table and stays valid for the whole run; it is null for a
// byte that is no command.
const CommandInfo* findCommand(unsigned char byte) {
  const auto* found = std::find_if(
      std::begin(kCommands), std::end(kCommands),
      [byte](const CommandInfo& c) { return static_cast<unsigned char>(c.code) == byte; });
  return found == std::end(kCommands) ? nullptr : found;
}

std::string commandName(unsigned char byte) {
  // A '#' is itself written as a code, #35, because it introduces codes. Space, control characters
  // and bytes from 0x7F up are written that way too, so the name is always printable ASCII.
  if (byte > ' ' && byte < 0x7F && byte != '#') return std::string(1, static_cast<char>(byte));
  return "#" + std::to_string(byte);
}

std::string commandTitle(int command) {
  // A negative number stands for a payload without a command byte, which no value from 0 to 255
  // could express. Above 255 only the low eight bits would count.
  if (command < 0) return "an empty payload (no command)";
  const auto byte = static_cast<unsigned char>(command);
  const CommandInfo* info = findCommand(byte);
  return commandName(byte) + (info ? " " + std::string(info->what) : " (no such command)");
}

// Reads back whatever commandName() writes. A single character stands for itself, digits included:
// "5" is byte 53, while "#5" is byte 5.
std::optional<unsigned char> parseCommandName(std::string_view name) {
  if (name.size() == 1) return static_cast<unsigned char>(name[0]);
  // At most three digits can follow the '#', so the code stays below 1000 and cannot overflow; a
  // lone '#' was already taken as a character above.
  if (name.size() < 2 || name.size() > 4 || name[0] != '#') return std::nullopt;
  int code = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  if (code > 255) return std::nullopt;
  return static_cast<unsigned char>(code);
}

std::span<const FieldInfo> requestFields(unsigned char command) {
  switch (static_cast<CommandCode>(command)) {
    case CommandCode::openFiscal:
      return kOpenFiscalFields;
    case CommandCode::fiscalText:
    case CommandCode::nonFiscalText:
      return kTextFields;
    case CommandCode::item:
      return kItemFields;
    case CommandCode::payment:
      return kPaymentFields;
    case CommandCode::status:
      return kStatusFields;
    case CommandCode::report:
      return kReportFields;
    // Commands without described fields and unknown bytes both end here, so an empty result does
    // not tell them apart.
    default:
      return {};
  }
}

// The query matters only for a status command and the count only for a payment. The result may be
// empty, and its length need not equal the count, so a caller pairing names with values must check
// both.
std::vector<FieldInfo> answerFields(unsigned char command, char query, std::size_t count) {
  std::vector<FieldInfo> fields;
  switch (static_cast<CommandCode>(command)) {
    case CommandCode::subtotal:
      fields.assign(std::begin(kSubtotalAnswer), std::end(kSubtotalAnswer));
      break;
    case CommandCode::payment:
      // Four values mean the payment closed the document; any other count is read as a payment
      // begun.
      if (count == std::size(kClosingAnswer)) {
        fields.assign(std::begin(kClosingAnswer), std::end(kClosingAnswer));
      } else {
        fields.assign(std::begin(kPaymentBegun), std::end(kPaymentBegun));
      }
      break;
    case CommandCode::closeNonFiscal:
      fields.assign(std::begin(kCloseNonFiscalAnswer), std::end(kCloseNonFiscalAnswer));
      break;
    case CommandCode::status: {
      if (query == 'N') {
        fields.assign(std::begin(kGeneralStatus), std::end(kGeneralStatus));
        break;
      }
      fields.assign(std::begin(kStatusHeader), std::end(kStatusHeader));
      const auto* found = std::find_if(std::begin(kStatusAnswers), std::end(kStatusAnswers),
                                       [query](const StatusAnswer& a) { return a.query == query; });
      if (found != std::end(kStatusAnswers)) {
        // Copies only the filled entries: query W gives the five header fields and three rates,
        // eight in all.
        fields.insert(fields.end(), found->values, found->values + found->count);
      } else {
        // The header alone, ending in FS.
        fields.push_back({"empty"});
      }
      break;
    }
    case CommandCode::report:
      fields.assign(std::begin(kReportAnswer), std::end(kReportAnswer));
      break;
    case CommandCode::identification:
      fields.assign(std::begin(kIdentificationAnswer), std::end(kIdentificationAnswer));
      break;
    default:
      break;
  }
  return fields;
}

std::string_view fiscalStatusMeaning(std::string_view word) {
  for (const StatusWord& s : kFiscalStatusWords) {
    if (s.word == word) return s.meaning;
  }
  return {};
}

std::string errorMeaning(unsigned char command, int field) {
  // Field 0 is a refusal of the whole command, so it must be handled before field numbers are
  // turned into indexes.
  if (field == 0) return "refused as a whole: no such command, or not in this document state";
  const std::span<const FieldInfo> fields = requestFields(command);
  std::string out = "refused because of field " + std::to_string(field);
  // Field numbers start at 1 and the table at 0. A number past the table keeps the plain text: for
  // a payment, field 2 adds "paid amount" and field 3 adds nothing.
  if (field > 0 && static_cast<std::size_t>(field) <= fields.size()) {
    out += ", " + std::string(fields[field - 1].name);
  }
  return out;
}

}  // namespace krv
