/*
 * Builds what is needed to start the com0com installer and its pair tool: a path, arguments, a
 * working folder and the Spanish advice for a missing file. It only puts strings together;
 * starting the program and finding out whether it exists are left to the caller, who can pass the
 * same Launch to missingFileMessage. Both launches take their folder from kDriverDir, so the tool
 * is looked for where the installer was told to put it.
 */
#include "platform/windows_setup.h"

namespace krv::windows_setup {

Launch installer(std::string programDir, bool is64Bit) {
  if (programDir.empty() || (programDir.back() != '\\' && programDir.back() != '/')) {
    programDir.push_back('\\');
  }
  // Silent install into the folder pairSetup() expects the tool in.
  return {programDir + (is64Bit ? kInstallerX64 : kInstallerX86),
          std::string("/S /D=") + kDriverDir,
          {},
          std::string("El par de puertos COM97/COM96 lo da el controlador nulo-módem com0com "
                      "(libre). Descargue ") +
              kDriverArchive + " de " + kDriverDownload + " y copie " + kInstallerX64 + " y " +
              kInstallerX86 + " en " + programDir +
              " (la carpeta de krvsim). Instalar Puerto instala el controlador en " + kDriverDir +
              "; Windows pide derechos de administrador esa única vez. Luego pulse Crear Puerto."};
}

Launch pairSetup() {
  // The values fill Launch by position: program, arguments, working folder, advice.
  return {std::string(kDriverDir) + "\\setupc.exe", "install PortName=COM97 PortName=COM96",
          kDriverDir,
          std::string("El controlador nulo-módem com0com no está instalado. Copie sus "
                      "instaladores (") +
              kDriverArchive + ", de " + kDriverDownload +
              ") en la carpeta de krvsim y pulse Instalar Puerto, que lo instala en " + kDriverDir +
              " (Windows pide derechos de administrador esa única vez); luego Crear Puerto."};
}

std::string devicePath(int portNumber) {
  // Windows opens ports from COM10 up only with this prefix; 97 gives \\.\COM97 once the escapes
  // are read.
  return "\\\\.\\COM" + std::to_string(portNumber);
}

std::string missingFileMessage(const Launch& launch) {
  const std::string missing = "No existe: " + launch.program;
  // The blank line is added only when advice follows it.
  return launch.whenMissing.empty() ? missing : missing + "\n\n" + launch.whenMissing;
}

}  // namespace krv::windows_setup
