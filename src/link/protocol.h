#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// The printer protocol's words, written once for everyone who reads or
// writes frames: the link, the engine, the line watch, the control channel,
// the windows and the tools that explain traces.

// Control characters of the serial protocol.
inline constexpr char STX = 2;   // frame start
inline constexpr char ETX = 3;   // payload end
inline constexpr char FS = 28;   // field separator
inline constexpr char DC2 = 18;  // sent raw by some commands ahead of their reply

// A frame's ETX must lie within this many characters of its STX.
inline constexpr std::size_t kMaxFrame = 260;

// A hexadecimal digit's value (either case), or -1 for any other character:
// check characters and status words are written in hex.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The upper-case hexadecimal digit of `value`'s low four bits: the one way
// the program writes hex (check characters, traces, bytes in messages).
constexpr char hexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 0xF];
}

// The status words, written here only. The printer's word is always the
// same; the fiscal word says the document state, or a refusal.
inline constexpr std::string_view kPrinterStatus = "0080";
inline constexpr std::string_view kStatusIdle = "0600";          // at start; set by E and J
inline constexpr std::string_view kStatusFiscalDoc = "3600";     // set by @
inline constexpr std::string_view kStatusNonFiscalDoc = "2600";  // set by H
inline constexpr std::string_view kStatusError = "8620";         // after any refusal

// Sum of the bytes as unsigned 8-bit values into a 32-bit integer: what a
// reply's check characters carry, and (its low 16 bits) what a host's should.
std::uint32_t byteSum(std::string_view bytes);
// `sum` in upper-case hexadecimal, at least four digits (five or more past
// FFFF): the check characters.
std::string checkDigits(std::uint32_t sum);

// A payload or an answer cut at every FS: k FS bytes give k + 1 fields,
// empty ones included.
std::vector<std::string_view> splitFields(std::string_view text);

// The command bytes, by the first byte of field 0.
enum class CommandCode : unsigned char {
  status = '8',
  report = '9',
  openFiscal = '@',
  fiscalText = 'A',
  item = 'B',
  subtotal = 'C',
  payment = 'E',
  openNonFiscal = 'H',
  nonFiscalText = 'I',
  closeNonFiscal = 'J',
  drawer = '{',
  identification = 128,
};

struct CommandInfo {
  CommandCode code;
  std::string_view what;  // in a word or three, for people reading traces
};
// Every command the printer knows, in the order of their bytes.
std::span<const CommandInfo> commands();
// What the byte names, or nullptr when it names no command.
const CommandInfo* findCommand(unsigned char byte);

// A command byte as people write it: the character itself when it is
// printable and not '#', otherwise "#code" ("#128" for the identification).
std::string commandName(unsigned char byte);
// A command for people: its name and what it does ("B item"), "(no such
// command)" after a byte that names none; -1 stands for an empty payload.
std::string commandTitle(int command);

// The byte a name stands for: one character, or '#' and its code in one to
// three digits, 0 to 255. nullopt for anything else.
std::optional<unsigned char> parseCommandName(std::string_view name);

// The longest a field of a command may be; a longer one is refused with
// "ERROR n", n the field's number.
struct FieldLimit {
  CommandCode command;
  std::size_t field;
  std::size_t longest;
};
inline constexpr FieldLimit kFieldLimits[] = {
    // '@': customer name, RIF, then a credit note's invoice, serial, date, time.
    {CommandCode::openFiscal, 1, 39},
    {CommandCode::openFiscal, 2, 13},
    {CommandCode::openFiscal, 3, 11},
    {CommandCode::openFiscal, 4, 11},
    {CommandCode::openFiscal, 5, 11},
    {CommandCode::openFiscal, 6, 8},
    {CommandCode::fiscalText, 1, 40},
    // 'B': the description (also the width it is padded to), quantity,
    // price and tax code.
    {CommandCode::item, 1, 20},
    {CommandCode::item, 2, 9},
    {CommandCode::item, 3, 12},
    {CommandCode::item, 4, 4},
    {CommandCode::nonFiscalText, 1, 40},
};

// The longest field `field` of `command` may be, or nullopt when it has no
// limit of its own.
constexpr std::optional<std::size_t> fieldLimit(CommandCode command, std::size_t field) {
  for (const FieldLimit& limit : kFieldLimits) {
    if (limit.command == command && limit.field == field) return limit.longest;
  }
  return std::nullopt;
}

// One field of a request or of an answer, in the words of the protocol
// document, for the tools that show frames to people and compare them.
struct FieldInfo {
  std::string_view name;
  std::string_view unit = {};  // empty for text, codes and fixed values
  // A reading of the printer's clock: it differs from run to run unless
  // the clock is held still.
  bool clock = false;
};

// The general status record, the whole answer to '8' 'N', field 1 first.
// Hosts take the document state and the counters from it by position, so
// the order is the record's: the engine fills it by these names, and
// answerFields names its fields for people in the same order.
enum class GeneralStatusField : std::size_t {
  fixed0,
  docState,
  fixed45,
  date,
  time,
  paymentCount,
  nonFiscalSinceZ,
  lastInvoiceNo,
  lastNonFiscalNo,
  zReportNo,
};
inline constexpr std::size_t kGeneralStatusFields = 10;

// The fields `command` takes, field 1 first; empty for a command that
// takes none or a byte that names none.
std::span<const FieldInfo> requestFields(unsigned char command);

// The values of the answer to `command`, in order. `query` is the first
// character of a status query's field 1 ('\0' for none); `count` is how
// many values the answer holds, which chooses between the two answers of a
// payment (empty, or the closing answer). A printer that answers more
// values than these has them named by their number by the caller.
std::vector<FieldInfo> answerFields(unsigned char command, char query, std::size_t count);

// What a fiscal status word says, or "" for a word the printer never sends.
std::string_view fiscalStatusMeaning(std::string_view word);

// What "ERROR n" says: the whole command refused (0) or the field with that
// number, by its name.
std::string errorMeaning(unsigned char command, int field);

}  // namespace krv
