#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/windows/utf16.h"

namespace krv {

namespace {

// Closing the console window, logging off or shutting down gives the
// program a few seconds; it ends as on SIGTERM (asio's signal_set sees the
// raised signal).
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      std::raise(SIGTERM);
      // Returning would end the process at once, mid-save perhaps. It ends
      // when main() returns, or when the system's grace period runs out.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;  // Ctrl+C and Ctrl+Break arrive as SIGINT and SIGBREAK
  }
}

// krvsim.exe is a window program: the system gives it no console. Started
// from one (a command prompt, a script), it writes there all the same,
// unless its output already goes somewhere (a pipe, a file).
void useParentConsole() {
  const bool outputGoesSomewhere =
      ::GetStdHandle(STD_OUTPUT_HANDLE) != nullptr || ::GetStdHandle(STD_ERROR_HANDLE) != nullptr;
  if (::GetConsoleWindow() != nullptr || outputGoesSomewhere) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::FILE* ignored = nullptr;
  ::freopen_s(&ignored, "CONOUT$", "w", stdout);
  ::freopen_s(&ignored, "CONOUT$", "w", stderr);
  ::freopen_s(&ignored, "CONIN$", "r", stdin);
}

// The console's code pages as the program found them. The console is the
// user's: a batch file's later commands, and the prompt, read their bytes
// with them, so they are put back however the program ends.
UINT foundOutputPage = 0;
UINT foundInputPage = 0;

void restoreCodePages() {
  if (foundOutputPage != 0) ::SetConsoleOutputCP(foundOutputPage);
  if (foundInputPage != 0) ::SetConsoleCP(foundInputPage);
}

std::terminate_handler previousTerminate = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// An escaped exception or a crash ends the program without running atexit.
[[noreturn]] void restoreThenTerminate() {
  restoreCodePages();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

LONG WINAPI restoreThenCrash(EXCEPTION_POINTERS* info) {
  restoreCodePages();
  return previousFilter != nullptr ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// The journal and the messages are UTF-8; a console window shows them so
// while the program runs.
void useUtf8Console() {
  foundOutputPage = ::GetConsoleOutputCP();
  foundInputPage = ::GetConsoleCP();
  if (foundOutputPage == 0 || foundOutputPage == CP_UTF8) return;  // no console, or already so
  std::atexit(restoreCodePages);
  previousTerminate = std::set_terminate(restoreThenTerminate);
  previousFilter = ::SetUnhandledExceptionFilter(restoreThenCrash);
  ::SetConsoleOutputCP(CP_UTF8);
}

}  // namespace

ConsoleSignals consoleSignals() {
  return {{SIGINT, SIGTERM, SIGBREAK}, {}};
}

void prepareConsole() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  useParentConsole();
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  // Lines end in "\n" as on Linux, not in the C library's "\r\n": a host's
  // tools read the same journal bytes from both systems.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  useUtf8Console();
}

void listenForEndRequests() {
  static bool listening = false;
  if (listening) return;
  listening = true;
  // A thread of its own: the window's thread may be in a box, and the
  // headless program has no message loop at all. It lives as long as the
  // process.
  std::thread([] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg != WM_CLOSE) return ::DefWindowProcW(hwnd, msg, wp, lp);
      std::raise(SIGTERM);
      return 0;
    };
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kEndRequestClass;
    ::RegisterClassW(&wc);
    if (::CreateWindowExW(0, kEndRequestClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                          wc.hInstance, nullptr) == nullptr) {
      return;
    }
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  }).detach();
}

std::vector<std::string> programArguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

void binaryStandardInput() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
}

}  // namespace krv
