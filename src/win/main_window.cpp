#include <windows.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "headless/window_entry.h"
#include "platform/port_setup.h"
#include "platform/windows1252.h"
#include "session/printer_session.h"

namespace krv {

namespace {

constexpr const wchar_t* kClassName = L"KrvSimWindow";
constexpr const wchar_t* kTitle = L"SIM KRV 0.9";
constexpr const wchar_t* kAppTitle = L"Krv Sim PF";  // message box captions

// Controls of the button strip, by their place in it.
enum Control : int { kGuardar = 101, kDebug, kCreaPort, kInstalaPort, kMem };

// Messages the session's thread posts to the window's thread.
constexpr UINT kLinesArrived = WM_APP + 1;
constexpr UINT kMessageArrived = WM_APP + 2;

constexpr int kStripHeight = 41;

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The window's state, reached from its window procedure.
struct Front : SessionObserver {
  HWND window = nullptr;
  HWND mem = nullptr;
  HWND buttons[4] = {};
  HFONT uiFont = nullptr;
  HFONT paperFont = nullptr;
  PrinterSession* session = nullptr;
  std::string programDir;

  // Journal lines wait here for the window's thread; one posted message
  // takes whatever has gathered, so a burst costs one repaint.
  std::mutex pendingMutex;
  std::wstring pendingLines;
  std::vector<std::pair<MessageKind, std::wstring>> pendingMessages;

  void journalLine(std::string_view line) override {
    std::wstring shown;
    shown.reserve(line.size() + 2);
    for (const unsigned char c : line) shown.push_back(static_cast<wchar_t>(windows1252Shown(c)));
    shown += L"\r\n";
    bool first = false;
    {
      std::lock_guard guard(pendingMutex);
      first = pendingLines.empty();
      pendingLines += shown;
    }
    if (first) PostMessageW(window, kLinesArrived, 0, 0);
  }

  // Failures and the missing port get a box, as the printer's own program
  // gave them; what merely went well ("Puerto abierto") does not.
  void message(MessageKind kind, std::string_view text) override {
    if (kind == MessageKind::info) return;
    {
      std::lock_guard guard(pendingMutex);
      pendingMessages.emplace_back(kind, widen(text));
    }
    PostMessageW(window, kMessageArrived, 0, 0);
  }

  void showPendingLines() {
    std::wstring lines;
    {
      std::lock_guard guard(pendingMutex);
      lines.swap(pendingLines);
    }
    if (lines.empty()) return;
    const LRESULT end = SendMessageW(mem, WM_GETTEXTLENGTH, 0, 0);
    SendMessageW(mem, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(mem, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lines.c_str()));
  }

  void showPendingMessages() {
    std::vector<std::pair<MessageKind, std::wstring>> messages;
    {
      std::lock_guard guard(pendingMutex);
      messages.swap(pendingMessages);
    }
    for (const auto& [kind, text] : messages) {
      MessageBoxW(window, text.c_str(), kAppTitle,
                  MB_OK | (kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION));
    }
  }

  void layout(int width, int height) {
    MoveWindow(mem, 0, 0, width, height - kStripHeight, TRUE);
    const int top = height - kStripHeight + 8;
    MoveWindow(buttons[0], 80, top, 57, 25, TRUE);
    MoveWindow(buttons[1], 144, top, 49, 17, TRUE);
    MoveWindow(buttons[2], 208, top, 73, 25, TRUE);
    MoveWindow(buttons[3], 288, top, 89, 25, TRUE);
  }

  void installPortClicked() {
    const SetupResult r = installPort(programDir);
    if (!r.message.empty()) {
      MessageBoxW(window, widen(r.message).c_str(), kAppTitle, MB_OK);
    }
  }
};

HWND control(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int id,
             HFONT font) {
  const HWND h = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0,
                                 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return h;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* front = reinterpret_cast<Front*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_NCCREATE: {
      auto* created = reinterpret_cast<CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
      break;
    }
    case WM_SIZE:
      if (front != nullptr && front->mem != nullptr) front->layout(LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_COMMAND:
      if (front == nullptr || front->session == nullptr) break;
      switch (LOWORD(wp)) {
        case kGuardar:
          front->session->save();
          return 0;
        case kDebug:
          front->session->setDebug(SendMessageW(front->buttons[1], BM_GETCHECK, 0, 0) ==
                                   BST_CHECKED);
          return 0;
        case kCreaPort:
          front->session->createPair();
          return 0;
        case kInstalaPort:
          front->installPortClicked();
          return 0;
        default:
          break;
      }
      break;
    case kLinesArrived:
      front->showPendingLines();
      return 0;
    case kMessageArrived:
      front->showPendingMessages();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void createControls(Front& f) {
  f.uiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // The paper's fixed-pitch face, 11 pixels high, Western character set.
  f.paperFont =
      CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Fixedsys");
  f.buttons[0] = control(f.window, L"BUTTON", L"Guardar", BS_PUSHBUTTON, kGuardar, f.uiFont);
  f.buttons[1] = control(f.window, L"BUTTON", L"debug", BS_AUTOCHECKBOX, kDebug, f.uiFont);
  f.buttons[2] = control(f.window, L"BUTTON", L"Crear Puerto", BS_PUSHBUTTON, kCreaPort, f.uiFont);
  f.buttons[3] =
      control(f.window, L"BUTTON", L"Instalar Puerto", BS_PUSHBUTTON, kInstalaPort, f.uiFont);
  // Read-only paper with a vertical scroll bar only: long lines wrap.
  f.mem = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", L"Simulador KRV\r\n",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 10,
      10, f.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMem)), GetModuleHandleW(nullptr),
      nullptr);
  SendMessageW(f.mem, WM_SETFONT, reinterpret_cast<WPARAM>(f.paperFont), TRUE);
  SendMessageW(f.mem, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  RECT client{};
  GetClientRect(f.window, &client);
  f.layout(client.right, client.bottom);
}

std::string ownFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::filesystem::path self(path);
  return self.parent_path().string();
}

}  // namespace

bool hasWindow() {
  return true;
}

int runWindowFront(int& /*argc*/, char** /*argv*/, const Options& options) {
  Front front;
  front.programDir = ownFolder();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // the application icon
  RegisterClassExW(&wc);
  front.window = CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, 200, 117, 398, 607,
                                 nullptr, nullptr, wc.hInstance, &front);
  if (front.window == nullptr) return 1;
  createControls(front);

  // The session runs on its own thread; the window only shows it.
  asio::io_context io(1);
  PrinterSession session(io, options, front, SessionParts{FrontEnd::window, nullptr, nullptr});
  front.session = &session;
  if (const int status = session.start(); status != 0) {
    front.showPendingMessages();
    DestroyWindow(front.window);
    return status;
  }
  auto work = asio::make_work_guard(io);
  std::thread loop([&io] { io.run(); });

  ShowWindow(front.window, SW_SHOWNORMAL);
  UpdateWindow(front.window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // Closing the window ends the program; the session closes its port (and
  // saves, with --save-on-exit) on its own thread.
  int status = 0;
  front.session = nullptr;
  asio::post(io, [&] {
    status = session.finish();
    work.reset();
  });
  loop.join();
  DeleteObject(front.paperFont);
  return status;
}

}  // namespace krv
