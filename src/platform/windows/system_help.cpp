/*
 * Supplies the Windows wording for --help as one constant made of string literals, so the
 * reference returned and the views in it stay valid for the whole run.
 */
#include "platform/system_help.h"

namespace krv {

const SystemHelp& systemHelp() {
  // Filled by position, in the order of SystemHelp's fields: a text moved or left out shifts the
  // rest to the wrong options. Only `closing` ends in a line break.
  static constexpr SystemHelp kHelp{
      "the printer's folder with memoria.pf (default: the\n"
      "current folder; Documents\\krvsim instead of the\n"
      "program's own folder)",
      "open COM port DEVICE (COM3, as \\\\.\\COM3, so above COM9\n"
      "too) instead of COM97",
      "make the pair COM97 <-> COM96 with the null-modem\n"
      "driver's set-up tool, C:\\com0com\\setupc.exe; the pair\n"
      "stays after the program ends",
      "the same as --save exit: save memoria.pf only when\n"
      "ended (quit, a closed window or console, Ctrl+C,\n"
      "Ctrl+Break)",
      "a control channel for host test suites (JSON lines):\n"
      "127.0.0.1:PORT or [::1]:PORT (0 picks one and prints\n"
      "it); another address only with a token; see control.md",
      "Type save (headless) or press Guardar to save memoria.pf. The end of\n"
      "standard input ends nothing: quit, Ctrl+C, Ctrl+Break, closing the\n"
      "console or the window do.\n",
      "the folder of krvsim.exe",
  };
  return kHelp;
}

}  // namespace krv
