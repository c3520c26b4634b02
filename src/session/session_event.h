#pragma once

#include <optional>
#include <string>

#include "engine/memory_file.h"
#include "engine/memory_store.h"
#include "platform/failure.h"
#include "platform/port_setup.h"

namespace krv {

// The two steps of the port's set-up that start a program.
enum class SetupStep {
  pair,    // "Crear Puerto", --create-pair: the driver's set-up tool
  driver,  // "Instalar Puerto": the driver's installer
};

// How a front end shows what the session said.
enum class MessageKind {
  info,    // a result the user asked for ("saved PATH", "host port: PATH")
  error,   // something failed; the session goes on
  noPort,  // the port could not be opened at start; it is being retried
};

// What a session tells its front end besides the paper: what happened,
// with its data, and no words. The catalog (text/catalog.h) says each in
// the front end's language.
struct SessionEvent {
  enum class What {
    // The line.
    portOpen,          // `subject`: the device
    portBack,          // open again after it was lost
    portLost,          // `subject`: the device
    noPort,            // the port cannot be opened at start; `detail`: the --port
                       // name given, empty for the folder's own port
    hostEndpoint,      // --listen: waiting for the host at `subject`
    hostConnected,     // `subject`: the host's address
    hostDisconnected,  // the host left
    hostLost,          // the host's connection failed
    listenRefused,     // --listen cannot listen
    receiverError,     // the printer raised a failure while it read a frame
    // The port pair.
    hostPort,   // a pair was made: `subject` is the host's end
    pairSetup,  // the set-up said something (`pairNote`): news when `on` (the port is
                // ready), else a failure
    pairEnded,  // the pair this session made ended: `detail` says how
    // The set-up's programs (Windows): `step`, and `subject` the program.
    setupMissing,  // not there
    setupStarted,  // started, its end awaited
    setupEnded,    // ended: `outcome`
    // The folder and the files.
    folderRefused,  // the folder's lock: `subject` is the folder
    fileRefused,    // `file` cannot be written: `subject` its path
    fileLost,       // `file` stopped taking what is written: `subject` its path
    // The fiscal memory.
    memoryRefused,  // what stands in the memory file's place (`subject`) is `notAFile`
    readOnly,       // nothing can be saved: `subject` is the folder that cannot be
                    // written (`failure` says why), or the read-only file
    saved,          // `subject`: the file; `note`: what the save did besides
    saveFailed,     // the save failed
    saveRefused,    // a save asked for where nothing can be saved (as readOnly)
    storeFailed,    // a write-through save failed; tried again at the next change
    loadFailed,     // the memory file was not read whole: `damage`, or `failure`
    // The control channel and the host checks.
    controlAddress,  // listening at `subject`
    controlRefused,  // --control cannot listen
    hostChecks,      // the findings' summary (`detail`) at the end
    webAddress,      // the page and the HTTP requests served at `subject`
    webRefused,      // --web cannot serve
    // The printer's folder is Documents\krvsim (`subject`), not the program's
    // own folder it was started in (Windows; the console says it at start).
    folderMoved,
    // A tool's own words (the tap's), as it says them: `detail`, or its
    // failure.
    toolSaid,
    // A console's commands.
    debugSwitched,   // `on`
    unknownCommand,  // `subject`: the line as typed
  };
  // Which of the session's files.
  enum class File { trace, journal };

  What what{};
  std::string subject{};
  std::string detail{};
  std::optional<Failure> failure{};
  File file = File::trace;
  bool on = false;
  std::optional<MemoryDamage> damage{};
  std::optional<NotAFile> notAFile{};
  SaveNote note{};
  std::optional<SetupStep> step{};
  std::optional<SetupOutcome> outcome{};
  std::optional<PairNote> pairNote{};

  // How a front end shows it: every failure is an error, the port missing
  // at start a notice of its own, the rest news.
  MessageKind kind() const {
    switch (what) {
      case What::noPort:
        return MessageKind::noPort;
      case What::unknownCommand:
      case What::pairEnded:
      case What::memoryRefused:
      case What::readOnly:
      case What::saveRefused:
      case What::loadFailed:
      case What::setupMissing:
        return MessageKind::error;
      case What::pairSetup:
        return on ? MessageKind::info : MessageKind::error;
      case What::setupEnded:
        return outcome && outcome->kind == SetupOutcome::Kind::done ? MessageKind::info
                                                                    : MessageKind::error;
      default:
        return failure ? MessageKind::error : MessageKind::info;
    }
  }
};

}  // namespace krv
