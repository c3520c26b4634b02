/*
 * Turns the command line into a set of options, or into the first error found. One pass from left
 * to right splits each argument into a name and perhaps a value, checks the value and stores it.
 * Rules between options are checked after the pass, so they hold in whatever order the options
 * were given. Addresses, faults and times go through parsers shared from elsewhere, and an
 * accepted address is kept as the text given. The help and version texts are only built here;
 * showing them is left to the caller.
 */
#include "session/options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "control/address.h"
#include "control/settable_clock.h"

namespace krv {

namespace {

// Accepts text only when the whole of it is a decimal integer from min to max: "1200" passes,
// while "", "12x", "+5" and " 5" give no value. A number too large for int is reported through ec,
// so it cannot wrap into the range.
std::optional<int> parseNumber(std::string_view text, int min, int max) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// After an error, options still holds what was read before it, so error has to be looked at first.
// An option given twice keeps its last value, except --fault, which adds to the list.
ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  Options& o = result.options;
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A view of this element, so it still names the option after ++i below has moved on to the
    // value.
    std::string_view arg = args[i];
    std::string name(arg);
    std::optional<std::string> inlineValue;
    if (arg.starts_with("--")) {
      // The first '=' splits, later ones belong to the value: "--trace=a=b" gives the name
      // "--trace" and the value "a=b".
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = std::string(arg.substr(0, eq));
        inlineValue = std::string(arg.substr(eq + 1));
      }
    }
    // An option with a value has to be named here as well as in the chain below; left out, its
    // branch would see an empty value and the value itself would be read as the next argument.
    const bool takesValue = name == "--dir" || name == "--port" || name == "--baud" ||
                            name == "--trace" || name == "--fault" || name == "--latency" ||
                            name == "--journal" || name == "--control" || name == "--clock" ||
                            name == "--listen";
    // Even "--pace=" is refused, since inlineValue is set although it is empty.
    if (inlineValue && !takesValue) return fail("option " + name + " takes no value");
    std::string value;
    if (takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like, so a value may begin with a dash; ++i
        // keeps the loop from reading it again as an option.
        value = args[++i];
      } else {
        return fail("option " + name + " needs a value");
      }
      // Refusing empty values lets an empty port or listen text mean "not given", which the checks
      // after the loop rely on.
      if (value.empty()) return fail("option " + name + " needs a value");
    }

    if (name == "--headless") {
      o.headless = true;
    } else if (name == "--dir") {
      o.dir = value;
    } else if (name == "--port") {
      o.port = value;
    } else if (name == "--baud") {
      const auto baud = parseNumber(value, 50, 4000000);
      if (!baud) return fail("invalid speed for --baud: '" + value + "'");
      o.baud = *baud;
    } else if (name == "--create-pair") {
      o.createPair = true;
    } else if (name == "--save-on-exit") {
      o.saveOnExit = true;
    } else if (name == "--trace") {
      o.trace = value;
    } else if (name == "--fault") {
      std::string why;
      auto fault = parseFault(value, why);
      if (!fault) return fail(why);
      o.faults.push_back(std::move(*fault));
    } else if (name == "--pace") {
      o.pace = true;
    } else if (name == "--latency") {
      const auto ms = parseNumber(value, 0, 60000);
      if (!ms) return fail("invalid milliseconds for --latency: '" + value + "' (0 to 60000)");
      o.latencyMs = *ms;
    } else if (name == "--journal") {
      o.journal = value;
    } else if (name == "--control") {
      std::string why;
      // Only whether the address parses matters here; the result is dropped and the text stored.
      if (!parseListenAddress(value, Reach::loopbackOnly, why)) {
        return fail("invalid address for --control: " + why);
      }
      o.control = value;
    } else if (name == "--clock") {
      o.clock = parseLocalTime(value);
      if (!o.clock) {
        return fail("invalid time for --clock: '" + value + "' (YYYY-MM-DD HH:MM[:SS])");
      }
    } else if (name == "--listen") {
      std::string why;
      const auto where = parseListenAddress(value, Reach::anyExplicit, why);
      if (!where) return fail("invalid address for --listen: " + why);
      // The address parser also accepts socket paths, so a well-formed one has to be turned away
      // separately.
      if (!where->localPath.empty()) return fail("--listen takes HOST:PORT, not a socket path");
      o.listen = value;
    } else if (name == "--clock-frozen") {
      o.clockFrozen = true;
    } else if (name == "--check-host") {
      o.checkHost = true;
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (arg.starts_with("-")) {
      return fail("unknown option '" + std::string(arg) + "'");
    } else {
      return fail("unexpected argument '" + std::string(arg) + "'");
    }
  }
  // Help and version skip the rules between options, but not the errors of the loop: "--help
  // --port" still fails for want of a value.
  if (o.help || o.version) return result;
  if (o.createPair && !o.port.empty()) return fail("--create-pair and --port exclude each other");
  if (!o.listen.empty() && (o.createPair || !o.port.empty())) {
    return fail("--listen replaces the serial line: not with --port or --create-pair");
  }
  return result;
}

// The defaults and limits in this text are written by hand, so a change to one, such as the 1200
// of --baud, has to be made here too.
std::string usageText() {
  return "Usage: krvsim [OPTIONS]\n"
         "Fiscal printer simulator on a serial line.\n"
         "\n"
         "  --headless       no window: journal on standard output, messages on\n"
         "                   standard error; reads save, debug on, debug off, quit\n"
         "                   on standard input\n"
         "  --dir DIR        the printer's folder with COM97, COM96 and memoria.pf\n"
         "                   (default: the current folder)\n"
         "  --port DEVICE    open DEVICE instead of DIR/COM97\n"
         "  --baud N         line speed (default 1200; 8N1, no flow control)\n"
         "  --create-pair    create the pair DIR/COM97 <-> DIR/COM96 and end it on exit\n"
         "  --save-on-exit   save memoria.pf when ended (quit, a closed window,\n"
         "                   SIGINT, SIGTERM, SIGHUP)\n"
         "  --trace FILE     log every read and reply with its time in milliseconds,\n"
         "                   and every injected fault\n"
         "  --journal FILE   write the journal to FILE too, as UTF-8, line by line\n"
         "  --fault FAULT    inject a fault; may be repeated. FAULT is one of\n"
         "                     drop:N          no reply to the next N frames\n"
         "                     drop-every:N    no reply to every Nth frame\n"
         "                     checksum[:N]    a wrong checksum\n"
         "                     delay:MS[:N]    the reply held MS milliseconds\n"
         "                     split:MS[:N]    the reply cut in two, MS between pieces\n"
         "                     error0:C[:N]    ERROR 0 for command C (or #code)\n"
         "                     busy:WORD[:N]   not run, status word WORD\n"
         "                   N is a count of frames (default 1, error0 for ever),\n"
         "                   '*' for ever\n"
         "  --pace           send replies byte by byte at the --baud speed, each\n"
         "                   after the request's own time on the line\n"
         "  --latency MS     add MS milliseconds to each reply (an adapter's latency)\n"
         "  --control ADDRESS  a control channel for host test suites (JSON lines):\n"
         "                   127.0.0.1:PORT (0 picks one and prints it) or a Unix\n"
         "                   socket path; see docs/control.md\n"
         "  --clock \"YYYY-MM-DD HH:MM[:SS]\"  start the printer's clock there\n"
         "  --clock-frozen   hold the printer's clock still (at --clock, or now)\n"
         "  --listen HOST:PORT  the printer's end as a TCP endpoint instead of a serial\n"
         "                   line (raw bytes, one host at a time); PORT alone listens\n"
         "                   on 127.0.0.1, another address only when written out\n"
         "  --check-host     report on the journal, the trace and the control channel\n"
         "                   what a real printer may not forgive: wrong check\n"
         "                   characters, a repeated sequence character, a field over\n"
         "                   its limit, bytes outside frames, a command sent while\n"
         "                   the reply was going out; answers are not changed\n"
         "  --help           show this text\n"
         "  --version        show the version\n"
         "\n"
         "SIGUSR1 saves memoria.pf (headless).\n"
         "Docs: protocol.md, memory-file.md, control.md in /usr/share/doc/krvsim or docs\\\n";
}

std::string versionText() {
  // The std::string comes first because two plain C strings cannot be joined with +.
  return std::string("krvsim ") + KRV_VERSION + "\n";
}

}  // namespace krv
