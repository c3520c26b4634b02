/*
 * Answers the port set-up calls on Linux with Qt strings, on top of the socat pair functions.
 * createPort looks for socat, then for a live pair, and starts a new pair only when socat is there
 * and no pair is alive. installPort installs nothing: it reports where socat is, or which package
 * to install.
 */
#include <system_error>

#include "platform/port_pair.h"
#include "platform/port_setup.h"

namespace krv {

namespace {

QString pathText(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// With the error_code overload a path that is missing or cannot be examined gives false instead of
// throwing.
bool socatInstalled(const std::filesystem::path& socat) {
  std::error_code ec;
  return std::filesystem::is_regular_file(socat, ec);
}

}  // namespace

QString printerDevice(const std::filesystem::path& dir) {
  return pathText(dir / ("COM" + std::to_string(kPrinterPort)));
}

SetupResult createPort(const std::filesystem::path& dir) {
  const std::filesystem::path socat = socatPath();
  if (!socatInstalled(socat)) return {QStringLiteral("No existe: ") + pathText(socat), false};
  if (portPairAlive(dir)) return {{}, true};
  // Detached, so the pair outlives the window as a driver's pair would.
  const PortPairResult made = createPortPair(dir, /*detached=*/true);
  if (!made.ok) return {QString::fromStdString(made.message), false};
  return {{}, true, made.pid};
}

SetupResult installPort(const std::filesystem::path& /*programDir*/) {
  const std::filesystem::path socat = socatPath();
  if (socatInstalled(socat)) {
    return {QStringLiteral("socat instalado: ") + pathText(socat), false};
  }
  // One arg() call fills both places marked %2, so the package name is passed once.
  return {QStringLiteral("No existe: %1\nInstale el paquete Debian \"%2\": apt-get install %2")
              .arg(pathText(socat), QString::fromLatin1(kSocatPackage)),
          false};
}

}  // namespace krv
