/*
 * Turns the argument list into options or an error text. One pass from left to right reads the
 * arguments, then checks on their combination follow. The first problem ends the work, and the
 * options returned with it hold only what had been read by then, so callers should look at the
 * error first.
 */
#include "cli/options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace krv {

namespace {

std::optional<int> parseBaud(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: for "9600x" the number 9600 is read but the scan stops at
  // the x. A number too large for int is caught through ec, and an empty text fails there too.
  if (ec != std::errc() || end != text.data() + text.size() || value < 50 || value > 4000000) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  ParsedOptions result;
  Options& o = result.options;
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string name(arg);
    std::optional<std::string> inlineValue;
    if (arg.starts_with("--")) {
      // Splits at the first equals sign only, so "--port=a=b" gives the name --port and the value
      // "a=b".
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = std::string(arg.substr(0, eq));
        inlineValue = std::string(arg.substr(eq + 1));
      }
    }
    const bool takesValue =
        name == "--dir" || name == "--port" || name == "--baud" || name == "--trace";
    // This comes before names are recognised, so "--other=1" is also answered with this message.
    if (inlineValue && !takesValue) return fail("option " + name + " takes no value");
    std::string value;
    if (takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, so a folder name may begin with a dash;
        // advancing i keeps the loop from reading it again as an option.
        value = args[++i];
      } else {
        return fail("option " + name + " needs a value");
      }
      // Catches both "--dir=" and a separate empty argument.
      if (value.empty()) return fail("option " + name + " needs a value");
    }

    if (name == "--headless") {
      o.headless = true;
    } else if (name == "--dir") {
      o.dir = value;
    } else if (name == "--port") {
      o.port = value;
    } else if (name == "--baud") {
      const auto baud = parseBaud(value);
      if (!baud) return fail("invalid speed for --baud: '" + value + "'");
      o.baud = *baud;
    } else if (name == "--create-pair") {
      o.createPair = true;
    } else if (name == "--save-on-exit") {
      o.saveOnExit = true;
    } else if (name == "--trace") {
      o.trace = value;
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
  // Help and version skip the combination checks, so "--help --save-on-exit" is accepted without
  // --headless; errors found in the loop have already returned.
  if (o.help || o.version) return result;
  if (!o.headless) {
    // The speed is judged by its value, so "--baud 1200" equals the default and passes. With
    // several set, the first in this list is named.
    for (const auto& [set, name] :
         {std::pair{o.baud != 1200, "--baud"}, std::pair{o.saveOnExit, "--save-on-exit"},
          std::pair{!o.trace.empty(), "--trace"}}) {
      if (set) return fail(std::string(name) + " needs --headless");
    }
  }
  if (o.createPair && !o.port.empty()) return fail("--create-pair and --port exclude each other");
  return result;
}

// The default speed and the options that need --headless are written out by hand, so a change to
// either must be repeated here.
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
         "  --save-on-exit   save memoria.pf when ended (quit, SIGINT, SIGTERM)\n"
         "  --trace FILE     log every read and reply with its time in milliseconds\n"
         "  --help           show this text\n"
         "  --version        show the version\n"
         "\n"
         "SIGUSR1 saves memoria.pf. --baud, --save-on-exit and --trace need --headless.\n";
}

std::string versionText() {
  return std::string("krvsim ") + KRV_VERSION + "\n";
}

}  // namespace krv
