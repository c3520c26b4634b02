#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace krv {

// The printer's port and the two set-up buttons, per operating system
// (posix/port_setup.cpp, windows/port_setup.cpp; CMake picks one).

inline constexpr int kPrinterPort = 97;

// The device the printer opens: "<dir>/COM97" on Linux, "\\.\COM97" on
// Windows.
std::string printerDevice(const std::filesystem::path& dir);

// The device `--port NAME` opens: NAME itself on Linux; on Windows "COM5"
// becomes "\\.\COM5", the only form that opens ports above COM9.
std::string portDevice(const std::string& name);

// Why `device` (as portDevice() gives it) can never be a serial port, e.g.
// "not a serial port (a regular file)", or "" when it may be one. A device
// that is missing now is not refused: it may still appear.
std::string notASerialPort(const std::string& device);

// How a program the set-up started ended.
struct SetupOutcome {
  enum class Kind {
    done,        // ended with exit status 0
    failed,      // ended with another exit status
    notStarted,  // the system could not start it; `reason` is the system's
    abandoned,   // no longer waited for: the simulator is ending
  };
  Kind kind = Kind::done;
  unsigned long exitStatus = 0;
  std::string reason;
};

// A program the set-up started (on Windows, the driver's installer or its
// set-up tool), waited for off the thread that started it.
class StartedProgram {
 public:
  virtual ~StartedProgram() = default;
  // Blocks until the program has ended, or until abandon() is called.
  virtual SetupOutcome wait() = 0;
  // From any thread: wait() returns `abandoned` at once; the program runs on.
  virtual void abandon() = 0;
};

// What the pair's set-up on Linux met, as data: the catalog says it.
struct PairNote {
  enum class Kind {
    missing,     // `path` is not there (socat, the folder): "No existe: " and the path
    notALink,    // `path` exists and is not a link: it is not replaced
    notStarted,  // socat could not be started: `code`
    ended,       // socat (`path`) ended before the pair was made: `how`
    notMade,     // socat (`path`) did not make the link `other` in time
    installed,   // nothing to install: socat is `path`
    toInstall,   // socat is not at `path`; the Debian package `other` gives it
  };
  Kind kind = Kind::missing;
  std::string path{};
  std::string other{};
  std::string how{};
  std::error_code code{};
};

struct SetupResult {
  // What to say, if anything; a failure unless portReady.
  std::optional<PairNote> note;
  bool portReady = false;     // open the printer's end now (or, on Windows, once it is made);
                              // from installPort(), nothing left to install
  long long startedPid = -1;  // the process this call started; see endPort()
  std::string hostPort;       // the host's end, when this call made a pair
  // On Windows, where the caller words what happened for its user: the
  // program to start was not there (its full path)...
  std::string missing;
  // ...or it was started (its full path) and ends as `started` tells;
  // portReady and hostPort hold once it is done.
  std::string program;
  std::shared_ptr<StartedProgram> started;
};

// A result that only has something to say.
inline SetupResult setupNote(PairNote note) {
  SetupResult r;
  r.note = std::move(note);
  return r;
}

// "Crear Puerto" and --create-pair: makes the COM97/COM96 pair. Asking
// again while the pair is alive leaves it as it is. A pair this call
// started ends with endPort() or with the program, never outlives it.
// On Windows the driver's set-up tool is started and `started` says how it
// ended; the port is opened once the tool has made it, as a port missing
// at start is.
SetupResult createPort(const std::filesystem::path& dir);
void endPort(long long startedPid);
// How the pair createPort() started as `startedPid` ended ("signal 9"), or
// "" while it lasts. Once said, the pair is no longer this program's: its
// links are gone and endPort() has nothing to end. On Windows the pair is
// the driver's, not a process of the program's: always "".
std::string portEnded(long long startedPid);

// "Instalar Puerto": provides what the pair needs. `programDir` is the
// folder of the program file, where the Windows installers lie; on Windows
// the installer is started and `started` says how it ended.
SetupResult installPort(const std::filesystem::path& programDir);

}  // namespace krv
