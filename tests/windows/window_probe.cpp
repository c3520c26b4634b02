// Reads the krvsim window on this desktop back as the system shows it, for
// the tests: its frame, the work area of the monitor it is on, its dots per
// inch, and each status row's text with whether it fits its row in the
// window's face; one "name: value" a line on standard output. Waits up to
// ten seconds for the window to be shown.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The window's class and its status rows' control numbers (port, fiscal
// memory, faults, last thing done), as the window makes them.
constexpr const wchar_t* kWindowClass = L"KrvSimWindow";
constexpr int kFirstStatusRow = 106;
constexpr int kStatusRows = 4;

std::string utf8(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

int dpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi > 0) return static_cast<int>(dpi);
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi;
}

}  // namespace

int main() {
  HWND window = nullptr;
  for (int i = 0; i < 100; ++i) {
    window = FindWindowW(kWindowClass, nullptr);
    if (window != nullptr && IsWindowVisible(window)) break;
    Sleep(100);
  }
  if (window == nullptr) {
    std::fprintf(stderr, "no krvsim window\n");
    return 1;
  }
  RECT frame{};
  GetWindowRect(window, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const int dpi = dpiOf(window);
  std::printf("frame: %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
  std::printf("work: %ld %ld %ld %ld\n", monitor.rcWork.left, monitor.rcWork.top,
              monitor.rcWork.right, monitor.rcWork.bottom);
  std::printf("dpi: %d\n", dpi);
  // The window's face: "MS Sans Serif", 11 pixels high at 96 dpi.
  const HFONT face = CreateFontW(-MulDiv(11, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"MS Sans Serif");
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, face);
  for (int i = 0; i < kStatusRows; ++i) {
    const HWND row = GetDlgItem(window, kFirstStatusRow + i);
    wchar_t text[1024] = {};
    GetWindowTextW(row, text, 1024);
    RECT room{};
    GetClientRect(row, &room);
    SIZE extent{};
    const std::wstring shown = text;
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
    std::printf("row %d: %s %ld/%ld: %s\n", i + 1, extent.cx <= room.right ? "fits" : "cut",
                extent.cx, room.right, utf8(shown).c_str());
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(face);
  return 0;
}
