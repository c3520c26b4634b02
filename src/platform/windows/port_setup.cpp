#include "platform/port_setup.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>
#include <string>
#include <system_error>

#include "platform/path_text.h"
#include "platform/windows/error_text.h"
#include "platform/windows/utf16.h"
#include "platform/windows_setup.h"

namespace krv {

namespace {

// A started program's process, waited for together with an event that
// abandon() sets.
class ProcessWait : public StartedProgram {
 public:
  explicit ProcessWait(HANDLE process)
      : process_(process), abandoned_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ProcessWait() override {
    if (process_ != nullptr) CloseHandle(process_);
    if (abandoned_ != nullptr) CloseHandle(abandoned_);
  }
  ProcessWait(const ProcessWait&) = delete;
  ProcessWait& operator=(const ProcessWait&) = delete;

  SetupOutcome wait() override {
    const HANDLE both[] = {process_, abandoned_};
    const DWORD which =
        WaitForMultipleObjects(abandoned_ != nullptr ? 2 : 1, both, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0) return {SetupOutcome::Kind::abandoned, 0, {}};
    DWORD status = 0;
    if (!GetExitCodeProcess(process_, &status)) {
      return {SetupOutcome::Kind::failed, 0, windowsErrorText(GetLastError())};
    }
    return {status == 0 ? SetupOutcome::Kind::done : SetupOutcome::Kind::failed, status, {}};
  }
  void abandon() override {
    if (abandoned_ != nullptr) SetEvent(abandoned_);
  }

 private:
  HANDLE process_;
  HANDLE abandoned_;
};

// What the system said when it could not start the program, as a wait
// that is over at once.
class NotStarted : public StartedProgram {
 public:
  explicit NotStarted(std::string reason) : reason_(std::move(reason)) {}
  SetupOutcome wait() override { return {SetupOutcome::Kind::notStarted, 0, reason_}; }
  void abandon() override {}

 private:
  std::string reason_;
};

// Starts the program through the shell (which asks for administrator
// rights where its manifest wants them) and hands back its process, to be
// waited for by the caller.
SetupResult launch(const windows_setup::Launch& l) {
  SetupResult r;
  std::error_code ec;
  if (!std::filesystem::exists(pathFromText(l.program), ec)) {
    r.missing = l.program;
    return r;
  }
  r.program = l.program;
  const std::wstring program = widen(l.program);
  const std::wstring arguments = widen(l.arguments);
  const std::wstring workingDir = widen(l.workingDir);
  SHELLEXECUTEINFOW run{};
  run.cbSize = sizeof run;
  // The process to wait for; no box of the shell's own, since the caller
  // says what went wrong; done starting before the call returns.
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  run.lpVerb = L"open";
  run.lpFile = program.c_str();
  run.lpParameters = arguments.c_str();
  run.lpDirectory = workingDir.empty() ? nullptr : workingDir.c_str();
  run.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&run)) {
    // Some of the system's texts name the file as "%1".
    std::string why = windowsErrorText(GetLastError());
    if (const std::size_t at = why.find("%1"); at != std::string::npos) {
      why.replace(at, 2, pathText(pathFromText(l.program).filename()));
    }
    r.started = std::make_shared<NotStarted>(std::move(why));
  } else if (run.hProcess == nullptr) {
    // Handed to a program already running: nothing of its own to wait for.
    r.started = std::make_shared<NotStarted>(std::string());
  } else {
    r.started = std::make_shared<ProcessWait>(run.hProcess);
  }
  return r;
}

}  // namespace

std::string printerDevice(const std::filesystem::path& /*dir*/) {
  return windows_setup::devicePath(kPrinterPort);
}

std::string portDevice(const std::string& name) {
  // COM10 and above open only with the device prefix, so "COM96" becomes "\\.\COM96"; a name
  // already starting with two backslashes is kept.
  return name.starts_with("\\\\") ? name : "\\\\.\\" + name;
}

SetupResult createPort(const std::filesystem::path& /*dir*/) {
  SetupResult started = launch(windows_setup::pairSetup());
  if (started.started) {
    started.portReady = true;
    started.hostPort = "COM96";
  }
  return started;
}

// createPort() keeps no process to end.
void endPort(long long /*startedPid*/) {}

std::string portEnded(long long /*startedPid*/) {
  return {};
}

SetupResult installPort(const std::filesystem::path& programDir) {
  std::error_code ec;
  // Only 64-bit Windows has this folder; an error reads as false, the 32-bit case.
  const bool is64Bit = std::filesystem::is_directory(windows_setup::kProgramFilesX86, ec);
  return launch(windows_setup::installer(pathText(programDir), is64Bit));
}

}  // namespace krv
