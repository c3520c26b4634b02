#include "text/setup_words.h"

#include "link/protocol.h"
#include "platform/windows_setup.h"

namespace krv {

namespace {

using namespace windows_setup;

// The folder of a path, its separator kept: "C:\Sim\".
std::string folderOf(const std::string& path) {
  const std::size_t end = path.find_last_of("\\/");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A Windows exit status as people look it up: small ones in decimal,
// NTSTATUS codes in hexadecimal as well.
std::string statusText(unsigned long status) {
  std::string text = std::to_string(status);
  if (status > 0xFFFF) {
    std::string hex;
    for (int shift = 28; shift >= 0; shift -= 4) hex += hexDigit(status >> shift);
    text += " (0x" + hex + ")";
  }
  return text;
}

// The one command a console user runs, as administrator, to install the
// driver from the unpacked archive.
std::string installCommand() {
  return std::string(kInstallerX64) + " /S /D=" + kDriverDir;
}

std::string windowMissing(SetupStep step, const std::string& path) {
  const std::string missing = "No existe: " + path + "\n\n";
  if (step == SetupStep::driver) {
    return missing +
           "El par de puertos COM97/COM96 lo da el controlador nulo-módem com0com (libre). "
           "Descargue " +
           kDriverArchive + " de " + kDriverDownload + " y copie " + kInstallerX64 + " y " +
           kInstallerX86 + " en " + folderOf(path) +
           " (la carpeta de krvsim). Instalar Puerto instala el controlador en " + kDriverDir +
           "; Windows pide derechos de administrador esa única vez. Luego pulse Crear Puerto.";
  }
  return missing + "El controlador nulo-módem com0com no está instalado. Copie sus instaladores (" +
         kDriverArchive + ", de " + kDriverDownload +
         ") en la carpeta de krvsim y pulse Instalar Puerto, que lo instala en " + kDriverDir +
         " (Windows pide derechos de administrador esa única vez); luego Crear Puerto.";
}

// A console has no buttons: the driver is installed with one command in
// an administrator's console.
std::string consoleMissing(const std::string& path, bool spanish) {
  if (spanish) {
    return "No existe: " + path +
           ". Falta el controlador nulo-módem com0com, que da el par COM97/COM96. Descargue " +
           kDriverArchive + " de " + kDriverDownload +
           ", descomprímalo y, en una consola abierta como administrador en esa carpeta, "
           "ejecute: " +
           installCommand() + " (" + kInstallerX86 +
           " en un Windows de 32 bits). Luego vuelva a ejecutar krvsim-cli --create-pair.";
  }
  return path +
         " does not exist: the com0com null-modem driver, which provides the COM97/COM96 "
         "pair, is not installed. Download " +
         kDriverArchive + " from " + kDriverDownload +
         ", unpack it and, in a console opened as administrator in that folder, run: " +
         installCommand() + " (" + kInstallerX86 +
         " on 32-bit Windows). Then run krvsim-cli --create-pair again.";
}

const char* buttonOf(SetupStep step) {
  return step == SetupStep::pair ? "Crear Puerto: " : "Instalar Puerto: ";
}

}  // namespace

std::string setupMissingText(SetupStep step, const std::string& path, SetupAudience audience) {
  if (audience == SetupAudience::window) return windowMissing(step, path);
  return consoleMissing(path, audience == SetupAudience::consoleSpanish);
}

std::string setupStartedText(SetupStep step, const std::string& program, SetupAudience audience) {
  const Launch l = step == SetupStep::pair ? pairSetup() : installer(folderOf(program), true);
  switch (audience) {
    case SetupAudience::window:
      // A first line short enough for the status area; the rest for the
      // console.
      return step == SetupStep::pair
                 ? "Crear Puerto: se espera a setupc.exe\n" + program + " " + l.arguments
                 : "Instalar Puerto: se espera al instalador\n" + program + " " + l.arguments +
                       " (pide derechos de administrador)";
    case SetupAudience::consoleSpanish:
      return "se ejecuta " + program + " " + l.arguments + "; se espera a que termine";
    case SetupAudience::consoleEnglish:
      break;
  }
  return "starting " + program + " " + l.arguments + "; waiting for it to end";
}

std::string setupEndedText(SetupStep step, const std::string& program, const SetupOutcome& end,
                           SetupAudience audience) {
  using Kind = SetupOutcome::Kind;
  const bool pair = step == SetupStep::pair;
  const std::string reason = end.reason.empty() ? std::string() : ": " + end.reason;
  const std::string status = statusText(end.exitStatus);
  switch (audience) {
    case SetupAudience::window: {
      // The first line fits the status area; the box and the console have
      // the whole text.
      const std::string what = pair ? "setupc.exe" : "el instalador";
      switch (end.kind) {
        case Kind::done:
          return pair ? "Crear Puerto: par COM97/COM96 creado\nLa impresora abre COM97 en cuanto "
                        "exista; el host usa COM96."
                      : "Instalar Puerto: controlador instalado\nAhora pulse Crear Puerto.";
        case Kind::failed:
          return buttonOf(step) + what + " falló (estado " + status + ")\n" + program +
                 " terminó con el estado " + status +
                 (pair ? ": el par no se creó." : ": el controlador no se instaló.");
        case Kind::notStarted:
          return buttonOf(step) + std::string("no se pudo ejecutar ") + what + "\n" + program +
                 reason;
        case Kind::abandoned:
          return {};
      }
      break;
    }
    case SetupAudience::consoleSpanish:
      switch (end.kind) {
        case Kind::done:
          return pair ? "el controlador creó el par: COM97 para la impresora, COM96 para el host"
                      : "controlador instalado";
        case Kind::failed:
          return program + " terminó con el estado " + status +
                 (pair ? ": el par no se creó" : ": el controlador no se instaló");
        case Kind::notStarted:
          return "no se pudo ejecutar " + program + reason;
        case Kind::abandoned:
          return {};
      }
      break;
    case SetupAudience::consoleEnglish:
      switch (end.kind) {
        case Kind::done:
          return pair ? "the driver made the pair: COM97 for the printer, COM96 for the host"
                      : "the driver is installed";
        case Kind::failed:
          return program + " ended with exit status " + status +
                 (pair ? ": the pair was not made" : ": the driver was not installed");
        case Kind::notStarted:
          return "cannot start " + program + reason;
        case Kind::abandoned:
          return {};
      }
      break;
  }
  return {};
}

}  // namespace krv
