#include "program/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "journal/settable_clock.h"
#include "platform/address.h"
#include "platform/path_text.h"
#include "platform/system_help.h"

namespace krv {

namespace {

// A command line that cannot be used, said in the program's own words.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<int> parseNumber(std::string_view text, int min, int max) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

// The help of each option: what --help prints and the parser registers, in
// this order. The value's name follows the option; lines after the first
// are printed under the description column.
struct OptionHelp {
  const char* names;  // as CLI11 takes them
  const char* value;  // null for a flag
  const char* text;
  // Where the text is the system's own (see SystemHelp), that one instead.
  std::string_view SystemHelp::*system = nullptr;

  std::string_view description() const { return system ? systemHelp().*system : text; }
};

constexpr OptionHelp kOptionHelp[] = {
    {"--headless", nullptr,
     "no window: journal on standard output, messages on\n"
     "standard error; reads save, debug on, debug off, quit\n"
     "on standard input"},
    {"--dir", "DIR", nullptr, &SystemHelp::dir},
    {"--port", "DEVICE", nullptr, &SystemHelp::port},
    {"--baud", "N", "line speed (default 1200; 8N1, no flow control)"},
    {"--create-pair", nullptr, nullptr, &SystemHelp::createPair},
    {"--save", "MODE",
     "when memoria.pf is written: document (the default),\n"
     "as the printer's own, at once as a document opens or\n"
     "closes, after each report and each control change,\n"
     "any other change within a second; exit, only at the\n"
     "end; manual, only when asked (Guardar, save, the\n"
     "control channel's save)"},
    {"--save-on-exit", nullptr, nullptr, &SystemHelp::saveOnExit},
    {"--trace", "FILE",
     "log every read and reply with its time in milliseconds,\n"
     "every injected fault and every journal line (the trace\n"
     "format that replay and explain read)"},
    {"--journal", "FILE", "write the journal to FILE too, as UTF-8, line by line"},
    {"--fault", "FAULT",
     "inject a fault; may be repeated. FAULT is one of\n"
     "  drop:N          no reply to the next N frames\n"
     "  drop-every:N    no reply to every Nth frame\n"
     "  checksum[:N]    a wrong checksum\n"
     "  delay:MS[:N]    the reply held MS milliseconds\n"
     "  split:MS[:N]    the reply cut in two, MS between pieces\n"
     "  error0:C[:N]    ERROR 0 for command C (or #code)\n"
     "  busy:WORD[:N]   not run, status word WORD\n"
     "N is a count of frames (default 1, error0 for ever),\n"
     "'*' for ever"},
    {"--pace", nullptr,
     "send replies byte by byte at the --baud speed, each\n"
     "after the request's own time on the line"},
    {"--latency", "MS", "add MS milliseconds to each reply (an adapter's latency)"},
    {"--control", "ADDRESS", nullptr, &SystemHelp::control},
    {"--control-token", "FILE",
     "the token that clients on other machines must send\n"
     "(else from the variable KRV_CONTROL_TOKEN); loopback\n"
     "clients need none"},
    {"--web", "ADDRESS",
     "serve the printer's page and the control requests over\n"
     "HTTP at HOST:PORT (PORT alone: 127.0.0.1); another\n"
     "address than loopback needs the control token"},
    {"--clock", "\"YYYY-MM-DD HH:MM[:SS]\"", "start the printer's clock there"},
    {"--clock-frozen", nullptr, "hold the printer's clock still (at --clock, or now)"},
    {"--listen", "HOST:PORT",
     "the printer's end as a TCP endpoint instead of a serial\n"
     "line (raw bytes, one host at a time); PORT alone listens\n"
     "on 127.0.0.1, another address only when written out"},
    {"--check-host", nullptr,
     "report on the journal, the trace and the control channel\n"
     "what a real printer may not forgive: wrong check\n"
     "characters, a repeated sequence character, a field over\n"
     "its limit, bytes outside frames, a command sent while\n"
     "the reply was going out; answers are not changed"},
    {"--lang", "es|en",
     "the console's language (default: the environment's,\n"
     "Spanish where it names Spanish); the window always\n"
     "speaks Spanish"},
    {"-h,--help", nullptr, "show this text"},
    {"--version", nullptr, "show the version"},
};

constexpr const char* kCommandsHelp =
    "Commands (each ends at once):\n"
    "  krvsim health ADDRESS [--control-token FILE]\n"
    "                   ask the control channel at ADDRESS for its status: exit\n"
    "                   status 0 when it answers, 1 when not\n"
    "  krvsim memory show DIR\n"
    "                   print DIR/memoria.pf as JSON, as the control channel's\n"
    "                   status shows the tables\n"
    "  krvsim memory set DIR NAME=VALUE...\n"
    "                   change slots of DIR/memoria.pf by name\n"
    "                   (counters.lastInvoiceNo=41, docState=0,\n"
    "                   invoiceTotals.baseG=10000) and save it\n"
    "  krvsim explain TRACE\n"
    "                   show every frame of a --trace or tap trace (or of raw\n"
    "                   bytes on standard input: TRACE -) with its fields named\n"
    "  krvsim replay TRACE [--timing recorded|fast] [--dir DIR] [--fault FAULT]...\n"
    "                   play the host's side of TRACE against a fresh printer\n"
    "                   (DIR's memory, faults) and report each reply that\n"
    "                   differs from the recorded one: exit status 1 on any\n"
    "  krvsim replay TRACE --port DEVICE [--baud N] | --listen HOST:PORT\n"
    "                   the same against a running krvsim: its host port, or\n"
    "                   its --listen endpoint\n"
    "  krvsim tap --host-port DEVICE --printer-port DEVICE [--dir DIR]\n"
    "             [--trace FILE] [--journal FILE] [--listen HOST:PORT]\n"
    "             [--control ADDRESS] [--web ADDRESS] [--baud N]\n"
    "             [--clock TIME [--clock-frozen]]\n"
    "                   sit between a host and a real printer: pass every byte\n"
    "                   both ways, record them in the trace (default\n"
    "                   tap-trace.txt), answer each request with a simulator on a\n"
    "                   copy of DIR/memoria.pf (never written; none: a fresh\n"
    "                   memory) whose journal goes to tap-journal.txt, and report\n"
    "                   each reply that differs in shape; --listen takes the\n"
    "                   host on TCP instead of --host-port; ends with a summary\n"
    "                   as the printer ends (Ctrl+C), or when a port goes away;\n"
    "                   --clock sets the simulator's clock to the printer's\n";

const OptionHelp& help(std::string_view names) {
  for (const OptionHelp& h : kOptionHelp) {
    if (names == h.names) return h;
  }
  throw std::logic_error("no help for " + std::string(names));
}

void takeBaud(Options& o, const std::string& v) {
  const auto baud = parseNumber(v, 50, 4000000);
  if (!baud) throw UsageError("invalid speed for --baud: '" + v + "'");
  o.baud = *baud;
}

void takeFault(Options& o, const std::string& v) {
  std::string why;
  auto fault = parseFault(v, why);
  if (!fault) throw UsageError(why);
  o.faults.push_back(std::move(*fault));
}

// An option with a value, on the program or on one of its commands. Each
// occurrence is taken on its own, in the order written: the first bad word
// is the one reported, a repeated --fault adds, the last --dir wins.
CLI::Option* addValue(CLI::App& app, const char* names,
                      std::function<void(const std::string&)> take,
                      const std::string& description = {}) {
  return app
      .add_option_function<std::string>(
          names,
          [name = std::string(names), take = std::move(take)](const std::string& v) {
            if (v.empty()) throw UsageError("option " + name + " needs a value");
            take(v);
          },
          description)
      ->trigger_on_parse();
}

// The parser and the Options it fills.
class CommandLine {
 public:
  CommandLine(Options& o, bool tokenInEnvironment)
      : o_(o), tokenInEnvironment_(tokenInEnvironment) {
    app_.set_help_flag();  // --help is ours: its text is the table above
    app_.allow_extras();   // unknown words are reported in our words below
    app_.allow_windows_style_options(false);

    flag("--headless", o.headless);
    value("--dir", [&o](const std::string& v) { o.dir = pathFromText(v); });
    value("--port", [&o](const std::string& v) { o.port = v; });
    value("--baud", [&o](const std::string& v) { takeBaud(o, v); });
    flag("--create-pair", o.createPair);
    value("--save", [&o](const std::string& v) {
      if (v == "document") {
        o.save = SaveRule::document;
      } else if (v == "exit") {
        o.save = SaveRule::exit;
      } else if (v == "manual") {
        o.save = SaveRule::manual;
      } else {
        throw UsageError("invalid --save '" + v + "' (document, exit or manual)");
      }
    });
    app_.add_flag_callback(
            "--save-on-exit", [&o] { o.save = SaveRule::exit; },
            std::string(help("--save-on-exit").description()))
        ->trigger_on_parse();
    value("--trace", [&o](const std::string& v) { o.trace = pathFromText(v); });
    value("--journal", [&o](const std::string& v) { o.journal = pathFromText(v); });
    value("--fault", [&o](const std::string& v) { takeFault(o, v); });
    flag("--pace", o.pace);
    value("--latency", [&o](const std::string& v) {
      const auto ms = parseNumber(v, 0, 60000);
      if (!ms) throw UsageError("invalid milliseconds for --latency: '" + v + "' (0 to 60000)");
      o.latencyMs = *ms;
    });
    value("--control", [&o](const std::string& v) { o.control = controlAddress(v); });
    value("--control-token", [&o](const std::string& v) { o.controlTokenFile = pathFromText(v); });
    value("--web", [&o](const std::string& v) { o.web = webAddress(v); });
    value("--clock", [&o](const std::string& v) { o.clock = clock(v); });
    flag("--clock-frozen", o.clockFrozen);
    value("--listen", [&o](const std::string& v) { o.listen = listenAddress(v); });
    flag("--check-host", o.checkHost);
    value("--lang", [&o](const std::string& v) {
      if (v != "es" && v != "en") throw UsageError("invalid --lang '" + v + "' (es or en)");
      o.language = v;
    });
    flag("-h,--help", o.help);
    flag("--version", o.version);

    CLI::App* health = app_.add_subcommand("health", "ask a control channel for its status");
    health->add_option("ADDRESS", o.healthAddress)->required();
    addValue(*health, "--control-token",
             [&o](const std::string& v) { o.controlTokenFile = pathFromText(v); });
    health->callback([&o] { o.command = Command::health; });

    CLI::App* memory = app_.add_subcommand("memory", "read or change memoria.pf offline");
    memory->require_subcommand(1);
    CLI::App* show = memory->add_subcommand("show", "print memoria.pf as JSON");
    const auto folder = [&o](const std::string& v) { o.dir = pathFromText(v); };
    show->add_option_function<std::string>("DIR", folder)->required();
    show->callback([&o] { o.command = Command::memoryShow; });
    CLI::App* set = memory->add_subcommand("set", "change slots of memoria.pf by name");
    set->add_option_function<std::string>("DIR", folder)->required();
    set->add_option("NAME=VALUE", o.assignments)->required();
    set->callback([&o] { o.command = Command::memorySet; });

    CLI::App* explain = app_.add_subcommand("explain", "show every frame of a trace");
    const auto trace = [&o](const std::string& v) { o.traceInput = pathFromText(v); };
    explain->add_option_function<std::string>("TRACE", trace)->required();
    explain->callback([&o] { o.command = Command::explain; });

    CLI::App* replay = app_.add_subcommand("replay", "play a trace's host side, compare replies");
    replay->add_option_function<std::string>("TRACE", trace)->required();
    addValue(*replay, "--port", [&o](const std::string& v) { o.port = v; });
    addValue(*replay, "--listen", [&o](const std::string& v) {
      std::string why;
      const auto where = parseListenAddress(v, Reach::anyExplicit, why);
      if (!where || !where->localPath.empty()) {
        throw UsageError("invalid address for replay --listen: " + (why.empty() ? v : why));
      }
      o.listen = v;
    });
    addValue(*replay, "--baud", [&o](const std::string& v) { takeBaud(o, v); });
    addValue(*replay, "--timing", [&o](const std::string& v) {
      if (v == "fast") {
        o.replayTiming = ReplayTiming::fast;
      } else if (v == "recorded") {
        o.replayTiming = ReplayTiming::recorded;
      } else {
        throw UsageError("invalid --timing '" + v + "' (recorded or fast)");
      }
    });
    addValue(*replay, "--dir", [&o](const std::string& v) {
      o.dir = pathFromText(v);
      o.replayDir = true;
    });
    addValue(*replay, "--fault", [&o](const std::string& v) { takeFault(o, v); });
    replay->callback([&o] {
      o.command = Command::replay;
      if (!o.port.empty() && !o.listen.empty()) {
        throw UsageError("replay --port and --listen exclude each other");
      }
      if ((!o.port.empty() || !o.listen.empty()) && (o.replayDir || !o.faults.empty())) {
        throw UsageError(
            "replay --dir and --fault set up its own simulator: not with a running "
            "one's --port or --listen");
      }
    });

    CLI::App* tap = addTap(o);
    // "krvsim explain --help" is asked before TRACE is given: help, not
    // "TRACE is required".
    for (CLI::App* command : {health, memory, show, set, explain, replay, tap}) {
      command->set_help_flag("-h,--help");
    }
  }

  std::string parse(const std::vector<std::string>& args) {
    if (std::string why = checkInlineValues(args); !why.empty()) return why;
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
      app_.parse(reversed);
    } catch (const UsageError& e) {
      return e.what();
    } catch (const CLI::CallForHelp&) {
      o_.help = true;
      return {};
    } catch (const CLI::ArgumentMismatch& e) {
      // The only way a value goes missing: the option is the last word.
      if (!args.empty() && valued(args.back())) return "option " + args.back() + " needs a value";
      return e.what();
    } catch (const CLI::ParseError& e) {
      return e.what();
    }
    const std::vector<std::string> extras = app_.remaining(true);
    if (!extras.empty()) {
      const std::string& first = extras.front();
      if (first.starts_with("-")) return "unknown option '" + first + "'";
      return "unexpected argument '" + first + "'";
    }
    return combinations();
  }

 private:
  CLI::App* addTap(Options& o) {
    CLI::App* tap = app_.add_subcommand("tap", "sit between a host and a real printer");
    const auto text = [tap](const char* name, std::function<void(const std::string&)> take) {
      addValue(*tap, name, std::move(take));
    };
    text("--host-port", [&o](const std::string& v) { o.hostPort = v; });
    text("--printer-port", [&o](const std::string& v) { o.printerPort = v; });
    text("--dir", [&o](const std::string& v) {
      o.dir = pathFromText(v);
      o.tapDir = true;
    });
    text("--trace", [&o](const std::string& v) { o.trace = pathFromText(v); });
    text("--journal", [&o](const std::string& v) { o.journal = pathFromText(v); });
    text("--listen", [&o](const std::string& v) { o.listen = listenAddress(v); });
    text("--control", [&o](const std::string& v) { o.control = controlAddress(v); });
    text("--control-token", [&o](const std::string& v) { o.controlTokenFile = pathFromText(v); });
    text("--web", [&o](const std::string& v) { o.web = webAddress(v); });
    text("--baud", [&o](const std::string& v) { takeBaud(o, v); });
    text("--clock", [&o](const std::string& v) { o.clock = clock(v); });
    tap->add_flag("--clock-frozen", o.clockFrozen);
    tap->callback([&o] {
      o.command = Command::tap;
      if (o.trace.empty()) o.trace = kTapTrace;
      if (o.journal.empty()) o.journal = kTapJournal;
    });
    return tap;
  }

  static LocalTime clock(const std::string& v) {
    const std::optional<LocalTime> t = parseLocalTime(v);
    if (!t) throw UsageError("invalid time for --clock: '" + v + "' (YYYY-MM-DD HH:MM[:SS])");
    return *t;
  }

  static std::string controlAddress(const std::string& v) {
    std::string why;
    if (!parseListenAddress(v, Reach::anyExplicit, why)) {
      throw UsageError("invalid address for --control: " + why);
    }
    return v;
  }

  static std::string webAddress(const std::string& v) {
    std::string why;
    const auto where = parseListenAddress(v, Reach::anyExplicit, why);
    if (!where) throw UsageError("invalid address for --web: " + why);
    if (!where->localPath.empty()) throw UsageError("--web takes HOST:PORT, not a socket path");
    return v;
  }

  static std::string listenAddress(const std::string& v) {
    std::string why;
    const auto where = parseListenAddress(v, Reach::anyExplicit, why);
    if (!where) throw UsageError("invalid address for --listen: " + why);
    if (!where->localPath.empty()) throw UsageError("--listen takes HOST:PORT, not a socket path");
    return v;
  }

  void flag(const char* names, bool& target) {
    app_.add_flag(names, target, std::string(help(names).description()));
  }

  void value(const char* names, std::function<void(const std::string&)> take) {
    const OptionHelp& h = help(names);
    addValue(app_, names, std::move(take), std::string(h.description()))->type_name(h.value);
  }

  const CLI::Option* option(std::string_view word) const {
    if (!word.starts_with("--")) return nullptr;
    return app_.get_option_no_throw(std::string(word));
  }

  bool valued(std::string_view word) const {
    const CLI::Option* opt = option(word);
    return opt && opt->get_expected_max() > 0;
  }

  // "--flag=x" and "--opt=" are refused before CLI11 sees them: it would
  // read the first as a boolean and give the second the next word.
  std::string checkInlineValues(const std::vector<std::string>& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      // A word after a valued option is its value, whatever it looks like.
      if (valued(arg)) {
        ++i;
        continue;
      }
      const std::size_t eq = arg.find('=');
      if (!arg.starts_with("--") || eq == std::string::npos) continue;
      const std::string name = arg.substr(0, eq);
      const CLI::Option* opt = option(name);
      if (!opt) continue;
      if (opt->get_expected_max() == 0) return "option " + name + " takes no value";
      if (eq + 1 == arg.size()) return "option " + name + " needs a value";
    }
    return {};
  }

  std::string combinations() const {
    const Options& o = o_;
    if (o.help || o.version) return {};
    if (o.command == Command::tap) {
      if (o.printerPort.empty()) return "tap needs --printer-port";
      if (o.hostPort.empty() == o.listen.empty()) {
        return "tap needs one of --host-port and --listen";
      }
      return controlReach();
    }
    if (o.command != Command::run) return {};
    if (o.createPair && !o.port.empty()) return "--create-pair and --port exclude each other";
    if (!o.listen.empty() && (o.createPair || !o.port.empty())) {
      return "--listen replaces the serial line: not with --port or --create-pair";
    }
    return controlReach();
  }

  // An address other machines reach needs a token.
  std::string controlReach() const {
    const Options& o = o_;
    if (!o.controlTokenFile.empty() || tokenInEnvironment_) return {};
    for (const auto& [option, address] : {std::pair{"--control", &o.control}, {"--web", &o.web}}) {
      std::string why;
      if (!address->empty() && !parseListenAddress(*address, Reach::loopbackOnly, why)) {
        return std::string("invalid address for ") + option + ": " + why +
               " (another address needs --control-token FILE or " + kTokenVariable + ")";
      }
    }
    return {};
  }

  Options& o_;
  bool tokenInEnvironment_;
  CLI::App app_{"krvsim"};
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args, bool tokenInEnvironment) {
  ParsedOptions result;
  CommandLine line(result.options, tokenInEnvironment);
  result.error = line.parse(args);
  return result;
}

std::string loadControlToken(Options& options, const char* environment) {
  std::string token;
  std::string from;
  if (!options.controlTokenFile.empty()) {
    from = "--control-token " + pathText(options.controlTokenFile);
    std::ifstream file(options.controlTokenFile, std::ios::binary);
    if (!file) return "cannot read " + from;
    std::ostringstream text;
    text << file.rdbuf();
    token = trimmed(text.str());
  } else if (environment) {
    from = kTokenVariable;
    token = trimmed(environment);
  } else {
    return {};
  }
  // Never the token itself in a message: only where it came from.
  if (token.size() < 16) return "the token in " + from + " is shorter than 16 characters";
  if (token.find_first_of("\r\n") != std::string::npos) {
    return "the token in " + from + " is more than one line";
  }
  options.controlToken = std::move(token);
  return {};
}

std::string outputFileMistake(std::string_view option, const std::filesystem::path& file) {
  const std::string named = std::string(option) + " " + pathText(file);
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return named + " is a folder";
  // A bare name is made in the current folder.
  const std::filesystem::path folder = file.parent_path();
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
  return named + ": " + pathText(folder) +
         (std::filesystem::exists(folder, ec) ? " is not a folder" : " does not exist");
}

std::string usageText() {
  std::string out =
      "Usage: krvsim [OPTIONS]\n"
      "       krvsim health ADDRESS | memory show DIR | memory set DIR NAME=VALUE...\n"
      "       krvsim explain TRACE | replay TRACE [OPTIONS]\n"
      "       krvsim tap --host-port DEVICE --printer-port DEVICE [OPTIONS]\n"
      "Fiscal printer simulator on a serial line.\n"
      "\n";
  constexpr std::size_t kColumn = 19;
  for (const OptionHelp& h : kOptionHelp) {
    const std::string_view names = h.names;
    const std::size_t comma = names.rfind(',');
    std::string left = "  ";
    left += comma == std::string_view::npos ? names : names.substr(comma + 1);
    if (h.value) left += std::string(" ") + h.value;
    out += left;
    out += left.size() < kColumn ? std::string(kColumn - left.size(), ' ') : "  ";
    std::istringstream lines{std::string(h.description())};
    std::string line;
    for (bool first = true; std::getline(lines, line); first = false) {
      if (!first) out += std::string(kColumn, ' ');
      out += line + "\n";
    }
  }
  out += "\n";
  out += kCommandsHelp;
  out += "\n";
  out += systemHelp().closing;
  out += "Docs: README.html and docs/ (options.html: every option) in ";
  out += systemHelp().docs;
  out += "\n";
  return out;
}

std::string versionText() {
  return std::string("krvsim ") + KRV_VERSION + "\n";
}

}  // namespace krv
