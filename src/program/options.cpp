#include "program/options.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "platform/address.h"
#include "platform/path_text.h"
#include "platform/system_help.h"

namespace krv {

namespace {

// --help: the usage lines, a line on the program, the printer's options
// with their descriptions in a column, and the footer (the commands, then
// what the system adds). An option shows its long name only (-h is
// --help's) and the name of its value, never CLI11's notes on requirements.
class HelpLayout : public CLI::Formatter {
 public:
  HelpLayout() { column_width(19); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    return "Usage: krvsim [OPTIONS]\n"
           "       krvsim health ADDRESS | memory show DIR | memory set DIR NAME=VALUE...\n"
           "       krvsim explain TRACE | replay TRACE [OPTIONS]\n"
           "       krvsim tap --host-port DEVICE --printer-port DEVICE [OPTIONS]\n" +
           make_description(app) + make_groups(app, mode) + "\n" + make_footer(app);
  }
  std::string make_option_name(const CLI::Option* option, bool) const override {
    return "--" + option->get_lnames().front();
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_size() == 0 ? std::string() : " " + option->get_type_name();
  }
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

// A check of a value, said after the option's name ("--web: ..."). Its
// description stays empty: the help names the value, not the check.
CLI::Validator check(std::function<std::string(const std::string&)> why) {
  return CLI::Validator([why = std::move(why)](std::string& v) { return why(v); }, "");
}

CLI::Validator range(int min, int max) {
  return CLI::Range(min, max).description("");
}

// Every line's speed: 8N1 from 50 baud to what USB adapters reach.
CLI::Validator baud() {
  return range(50, 4000000);
}

// An address a listener takes: HOST:PORT or PORT, or (for --control) a
// Unix socket path.
CLI::Validator address(bool socketPath) {
  return check([socketPath](const std::string& v) {
    std::string why;
    const auto where = parseListenAddress(v, Reach::anyExplicit, why);
    if (where && !socketPath && !where->localPath.empty()) {
      why = "takes HOST:PORT, not a socket path";
    }
    return why;
  });
}

// A value that is one of a few words, each standing for a T.
template <typename T>
CLI::Option* addChoice(CLI::App& app, const std::string& name, T& target,
                       std::vector<std::pair<std::string, T>> words, const std::string& help = {}) {
  std::vector<std::string> names;
  for (const auto& word : words) names.push_back(word.first);
  return app
      .add_option_function<std::string>(
          name,
          [&target, words = std::move(words)](const std::string& v) {
            for (const auto& [word, value] : words) {
              if (word == v) target = value;
            }
          },
          help)
      ->check(CLI::IsMember(names).description(""));
}

CLI::Option* addPath(CLI::App& app, const std::string& name, std::filesystem::path& target,
                     const std::string& help = {}) {
  return app.add_option_function<std::string>(
      name, [&target](const std::string& v) { target = pathFromText(v); }, help);
}

CLI::Option* addPath(CLI::App& app, const std::string& name,
                     std::optional<std::filesystem::path>& target) {
  return app.add_option_function<std::string>(
      name, [&target](const std::string& v) { target = pathFromText(v); });
}

// Each --fault on its own, in the order written: they add up.
CLI::Option* addFaults(CLI::App& app, std::vector<Fault>& faults, const std::string& help = {}) {
  return app
      .add_option_function<std::string>(
          "--fault",
          [&faults](const std::string& v) {
            std::string why;
            faults.push_back(*parseFault(v, why));
          },
          help)
      ->check(check([](const std::string& v) {
        std::string why;
        return parseFault(v, why) ? std::string() : why;
      }))
      ->trigger_on_parse()
      ->type_name("FAULT");
}

CLI::Option* addClock(CLI::App& app, std::optional<LocalTime>& clock,
                      const std::string& help = {}) {
  return app
      .add_option_function<std::string>(
          "--clock", [&clock](const std::string& v) { clock = parseLocalTime(v); }, help)
      ->check(check([](const std::string& v) {
        return parseLocalTime(v) ? std::string()
                                 : "'" + v + "' is not a time (YYYY-MM-DD HH:MM[:SS])";
      }))
      ->type_name("\"YYYY-MM-DD HH:MM[:SS]\"");
}

// The parser: every command's options and the commands themselves, each
// filling its own struct.
class CommandLine {
 public:
  CommandLine() {
    // "/dev/ttyS0" and "/run/krv/ctl.sock" are values, on Windows too.
    app_.allow_windows_style_options(false);
    app_.option_defaults()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->disable_flag_override();
    app_.formatter(std::make_shared<HelpLayout>());
    app_.footer(std::string(kCommandsHelp) + "\n" + std::string(systemHelp().closing) +
                "Docs: README.html and docs/ (options.html: every option) in " +
                std::string(systemHelp().docs));
    addRun();
    // Listed last, after the printer's.
    app_.set_help_flag("-h,--help", "show this text");
    app_.set_version_flag("--version", versionText(), "show the version");
    const std::vector<CLI::Option*> printerOptions = app_.get_options(
        [this](CLI::Option* o) { return o != app_.get_help_ptr() && o != app_.get_version_ptr(); });

    addHealth();
    addMemory();
    addExplain();
    addReplay();
    addTap();
    // "krvsim --dir D replay T" would replay without D: the printer's
    // options are not the commands'.
    for (CLI::App* command :
         {healthCommand_, memoryCommand_, explainCommand_, replayCommand_, tapCommand_}) {
      for (CLI::Option* option : printerOptions) command->excludes(option);
    }
  }

  std::string help() const { return app_.help(); }

  ParsedOptions parse(const std::vector<std::string>& args, bool tokenInEnvironment) {
    ParsedOptions result;
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
      app_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      result.help = true;
      return result;
    } catch (const CLI::CallForVersion&) {
      result.version = true;
      return result;
    } catch (const CLI::ParseError& e) {
      result.error = e.what();
      return result;
    }
    result.controlTokenFile = controlTokenFile_;
    const bool withToken = tokenInEnvironment || !controlTokenFile_.empty();
    if (healthCommand_->parsed()) {
      result.command = health_;
    } else if (memoryCommand_->parsed()) {
      result.command = memory_;
    } else if (explainCommand_->parsed()) {
      result.command = explain_;
    } else if (replayCommand_->parsed()) {
      result.command = replay_;
    } else if (tapCommand_->parsed()) {
      result.error = reachMistake(withToken, tap_.control, tap_.web);
      result.command = tap_;
    } else {
      result.error = reachMistake(withToken, run_.session.control, run_.session.web);
      result.command = run_;
    }
    return result;
  }

 private:
  void addRun() {
    SessionOptions& s = run_.session;
    app_.add_flag("--headless", run_.headless,
                  "no window: journal on standard output, messages on\n"
                  "standard error; reads save, debug on, debug off, quit\n"
                  "on standard input");
    addPath(app_, "--dir", s.dir, std::string(systemHelp().dir))->type_name("DIR");
    CLI::Option* port =
        app_.add_option("--port", s.port, std::string(systemHelp().port))->type_name("DEVICE");
    app_.add_option("--baud", s.baud, "line speed (default 1200; 8N1, no flow control)")
        ->check(baud())
        ->type_name("N");
    CLI::Option* pair =
        app_.add_flag("--create-pair", s.createPair, std::string(systemHelp().createPair));
    pair->excludes(port);
    // --save and --save-on-exit set one rule: the last given wins.
    addChoice(
        app_, "--save", s.save,
        {{"document", SaveRule::document}, {"exit", SaveRule::exit}, {"manual", SaveRule::manual}},
        "when memoria.pf is written: document (the default),\n"
        "as the printer's own, at once as a document opens or\n"
        "closes, after each report and each control change,\n"
        "any other change within a second; exit, only at the\n"
        "end; manual, only when asked (Guardar, save, the\n"
        "control channel's save)")
        ->trigger_on_parse()
        ->type_name("MODE");
    app_.add_flag_callback(
            "--save-on-exit", [&s] { s.save = SaveRule::exit; },
            std::string(systemHelp().saveOnExit))
        ->trigger_on_parse();
    addPath(app_, "--trace", s.trace,
            "log every read and reply with its time in milliseconds,\n"
            "every injected fault and every journal line (the trace\n"
            "format that replay and explain read)")
        ->type_name("FILE");
    addPath(app_, "--journal", s.journal, "write the journal to FILE too, as UTF-8, line by line")
        ->type_name("FILE");
    addFaults(app_, s.faults,
              "inject a fault; may be repeated. FAULT is one of\n"
              "  drop:N          no reply to the next N frames\n"
              "  drop-every:N    no reply to every Nth frame\n"
              "  checksum[:N]    a wrong checksum\n"
              "  delay:MS[:N]    the reply held MS milliseconds\n"
              "  split:MS[:N]    the reply cut in two, MS between pieces\n"
              "  error0:C[:N]    ERROR 0 for command C (or #code)\n"
              "  busy:WORD[:N]   not run, status word WORD\n"
              "N is a count of frames (default 1, error0 for ever),\n"
              "'*' for ever");
    app_.add_flag("--pace", s.pace,
                  "send replies byte by byte at the --baud speed, each\n"
                  "after the request's own time on the line");
    app_.add_option("--latency", s.latencyMs,
                    "add MS milliseconds to each reply (an adapter's latency)")
        ->check(range(0, 60000))
        ->type_name("MS");
    app_.add_option("--control", s.control, std::string(systemHelp().control))
        ->check(address(true))
        ->type_name("ADDRESS");
    addPath(app_, "--control-token", controlTokenFile_,
            "the token that clients on other machines must send\n"
            "(else from the variable KRV_CONTROL_TOKEN); loopback\n"
            "clients need none")
        ->type_name("FILE");
    app_.add_option("--web", s.web,
                    "serve the printer's page and the control requests over\n"
                    "HTTP at HOST:PORT (PORT alone: 127.0.0.1); another\n"
                    "address than loopback needs the control token")
        ->check(address(false))
        ->type_name("ADDRESS");
    addClock(app_, s.clock, "start the printer's clock there");
    app_.add_flag("--clock-frozen", s.clockFrozen,
                  "hold the printer's clock still (at --clock, or now)");
    app_.add_option("--listen", s.listen,
                    "the printer's end as a TCP endpoint instead of a serial\n"
                    "line (raw bytes, one host at a time); PORT alone listens\n"
                    "on 127.0.0.1, another address only when written out")
        ->check(address(false))
        ->type_name("HOST:PORT")
        ->excludes(port)
        ->excludes(pair);
    app_.add_flag("--check-host", s.checkHost,
                  "report on the journal, the trace and the control channel\n"
                  "what a real printer may not forgive: wrong check\n"
                  "characters, a repeated sequence character, a field over\n"
                  "its limit, bytes outside frames, a command sent while\n"
                  "the reply was going out; answers are not changed");
    addChoice(app_, "--lang", run_.language, {{"es", Language::spanish}, {"en", Language::english}},
              "the console's language (default: the environment's,\n"
              "Spanish where it names Spanish); the window always\n"
              "speaks Spanish")
        ->type_name("es|en");
  }

  void addHealth() {
    CLI::App& command = *app_.add_subcommand("health", "ask a control channel for its status");
    healthCommand_ = &command;
    command.add_option("ADDRESS", health_.address)->required();
    addPath(command, "--control-token", controlTokenFile_)->type_name("FILE");
  }

  void addMemory() {
    CLI::App& command = *app_.add_subcommand("memory", "read or change memoria.pf offline");
    memoryCommand_ = &command;
    command.require_subcommand(1);
    CLI::App* show = command.add_subcommand("show", "print memoria.pf as JSON");
    addPath(*show, "DIR", memory_.dir)->required();
    CLI::App* set = command.add_subcommand("set", "change slots of memoria.pf by name");
    addPath(*set, "DIR", memory_.dir)->required();
    set->add_option("NAME=VALUE", memory_.assignments)
        ->required()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    set->parse_complete_callback([this] { memory_.action = MemoryOptions::Action::set; });
  }

  void addExplain() {
    CLI::App& command = *app_.add_subcommand("explain", "show every frame of a trace");
    explainCommand_ = &command;
    addPath(command, "TRACE", explain_.trace)->required();
  }

  void addReplay() {
    CLI::App& command = *app_.add_subcommand("replay", "play a trace's host side, compare replies");
    replayCommand_ = &command;
    addPath(command, "TRACE", replay_.trace)->required();
    CLI::Option* port = command.add_option("--port", replay_.port)->type_name("DEVICE");
    CLI::Option* listen = command.add_option("--listen", replay_.listen)
                              ->check(address(false))
                              ->type_name("HOST:PORT")
                              ->excludes(port);
    command.add_option("--baud", replay_.baud)->check(baud())->type_name("N");
    addChoice(command, "--timing", replay_.timing,
              {{"fast", ReplayTiming::fast}, {"recorded", ReplayTiming::recorded}})
        ->type_name("recorded|fast");
    // A folder's memory and faults set up a simulator of the replay's own.
    for (CLI::Option* own : {addPath(command, "--dir", replay_.dir)->type_name("DIR"),
                             addFaults(command, replay_.faults)}) {
      own->excludes(port)->excludes(listen);
    }
  }

  void addTap() {
    CLI::App& command = *app_.add_subcommand("tap", "sit between a host and a real printer");
    tapCommand_ = &command;
    command.add_option("--printer-port", tap_.printerPort)->required()->type_name("DEVICE");
    // The host comes on a serial line or on TCP.
    CLI::App* host = command.add_option_group("host");
    CLI::Option* hostPort = host->add_option("--host-port", tap_.hostPort)->type_name("DEVICE");
    host->add_option("--listen", tap_.listen)
        ->check(address(false))
        ->type_name("HOST:PORT")
        ->excludes(hostPort);
    host->require_option(1);
    addPath(command, "--dir", tap_.dir)->type_name("DIR");
    addPath(command, "--trace", tap_.trace)->type_name("FILE");
    addPath(command, "--journal", tap_.journal)->type_name("FILE");
    command.add_option("--control", tap_.control)->check(address(true))->type_name("ADDRESS");
    addPath(command, "--control-token", controlTokenFile_)->type_name("FILE");
    command.add_option("--web", tap_.web)->check(address(false))->type_name("ADDRESS");
    command.add_option("--baud", tap_.baud)->check(baud())->type_name("N");
    addClock(command, tap_.clock);
    command.add_flag("--clock-frozen", tap_.clockFrozen);
  }

  // A channel that other machines reach needs a token.
  static std::string reachMistake(bool withToken, const std::string& control,
                                  const std::string& web) {
    if (withToken) return {};
    for (const auto& [option, address] : {std::pair{"--control", &control}, {"--web", &web}}) {
      std::string why;
      if (!address->empty() && !parseListenAddress(*address, Reach::loopbackOnly, why)) {
        return std::string(option) + ": " + why +
               " (another address needs --control-token FILE or " + kTokenVariable + ")";
      }
    }
    return {};
  }

  // What the options fill, each command's own.
  RunOptions run_;
  HealthOptions health_;
  MemoryOptions memory_;
  ExplainOptions explain_;
  ReplayOptions replay_;
  TapOptions tap_;
  std::filesystem::path controlTokenFile_;

  CLI::App app_{"Fiscal printer simulator on a serial line.", "krvsim"};
  CLI::App* healthCommand_ = nullptr;
  CLI::App* memoryCommand_ = nullptr;
  CLI::App* explainCommand_ = nullptr;
  CLI::App* replayCommand_ = nullptr;
  CLI::App* tapCommand_ = nullptr;
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args, bool tokenInEnvironment) {
  return CommandLine().parse(args, tokenInEnvironment);
}

std::string loadControlToken(const std::filesystem::path& file, const char* environment,
                             std::string& token) {
  std::string read;
  std::string from;
  if (!file.empty()) {
    from = "--control-token " + pathText(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read " + from;
    std::ostringstream text;
    text << in.rdbuf();
    read = trimmed(text.str());
  } else if (environment) {
    from = kTokenVariable;
    read = trimmed(environment);
  } else {
    return {};
  }
  // Never the token itself in a message: only where it came from.
  if (read.size() < 16) return "the token in " + from + " is shorter than 16 characters";
  if (read.find_first_of("\r\n") != std::string::npos) {
    return "the token in " + from + " is more than one line";
  }
  token = std::move(read);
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
  return CommandLine().help();
}

std::string versionText() {
  return std::string("krvsim ") + KRV_VERSION + "\n";
}

}  // namespace krv
