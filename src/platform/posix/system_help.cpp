/*
 * Hands out this platform's help texts for options, signals and the documentation folder as one
 * constant object.
 */
#include "platform/system_help.h"

namespace krv {

const SystemHelp& systemHelp() {
  // The strings fill SystemHelp's members by position, so their order must follow its declaration.
  // Being static, the object outlives the call and the returned reference stays valid.
  static constexpr SystemHelp kHelp{
      "the printer's folder with COM97, COM96 and memoria.pf\n"
      "(default: the current folder)",
      "open DEVICE instead of DIR/COM97",
      "create the pair DIR/COM97 <-> DIR/COM96 and end it on exit",
      "the same as --save exit: save memoria.pf only when\n"
      "ended (quit, a closed window, SIGINT, SIGTERM, SIGHUP)",
      "a control channel for host test suites (JSON lines):\n"
      "127.0.0.1:PORT (0 picks one and prints it) or a Unix\n"
      "socket path; another address only with a token;\n"
      "see docs/control.md",
      "SIGUSR1 saves memoria.pf, headless and in the window. The end of\n"
      "standard input ends nothing: quit, SIGINT, SIGTERM, SIGHUP or the\n"
      "window's close do.\n",
      "/usr/share/doc/krvsim or the source folder",
  };
  return kHelp;
}

}  // namespace krv
