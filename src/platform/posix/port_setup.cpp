/*
 * Puts the socat pair behind the port setup calls. createPort reuses a live pair or starts one,
 * and the pid it then hands back in startedPid is what endPort and portEnded take later.
 * installPort installs nothing itself: it reports that socat is there or names the package to
 * install.
 */
#include "platform/port_setup.h"

#include <system_error>

#include "platform/path_text.h"
#include "platform/port_pair.h"

namespace krv {

namespace {

bool socatInstalled(const std::filesystem::path& socat) {
  // With the error_code overload a path that cannot be examined counts as not installed instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(socat, ec);
}

}  // namespace

std::string printerDevice(const std::filesystem::path& dir) {
  return pathText(dir / ("COM" + std::to_string(kPrinterPort)));
}

std::string portDevice(const std::string& name) {
  return name;
}

SetupResult createPort(const std::filesystem::path& dir) {
  const std::filesystem::path socat = socatPath();
  if (!socatInstalled(socat)) return setupNote({PairNote::Kind::missing, pathText(socat)});
  SetupResult result;
  std::error_code ec;
  const auto hostEnd = portPairPaths(dir).hostEnd;
  const auto shown = std::filesystem::absolute(hostEnd, ec);
  // Filled in before the pair is checked, so a reused and a new pair both report it; if absolute()
  // fails, the path stays as built from `dir`.
  result.hostPort = (ec ? hostEnd : shown).string();
  if (portPairAlive(dir)) {
    result.portReady = true;
    return result;
  }
  // Attached, so socat gets SIGTERM when the simulator is killed.
  const PortPairResult made = createPortPair(dir, /*detached=*/false);
  if (!made.ok) return setupNote(*made.problem);
  result.portReady = true;
  result.startedPid = made.pid;
  return result;
}

void endPort(long long startedPid) {
  endPortPair(static_cast<int>(startedPid));
}

std::string portEnded(long long startedPid) {
  return portPairEnded(static_cast<int>(startedPid));
}

SetupResult installPort(const std::filesystem::path& /*programDir*/) {
  const std::filesystem::path socat = socatPath();
  if (socatInstalled(socat)) {
    // Nothing to install: the pair can be made.
    SetupResult ready = setupNote({PairNote::Kind::installed, pathText(socat)});
    ready.portReady = true;
    return ready;
  }
  return setupNote({PairNote::Kind::toInstall, pathText(socat), kSocatPackage});
}

}  // namespace krv
