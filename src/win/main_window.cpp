#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/path_text.h"
#include "platform/port_setup.h"
#include "platform/regional_settings.h"
#include "platform/system_clock.h"
#include "platform/windows/utf16.h"
#include "session/session_thread.h"
#include "text/catalog.h"
#include "text/window_words.h"
#include "view/window_layout.h"
#include "view/window_model.h"
#include "view/window_queue.h"
#include "view/window_run.h"
#include "web/web_page.h"
#include "win/journal_pane.h"
#include "win/native_window.h"

namespace krv {

namespace {

// One of the window's words (text/window_words.h), for a Win32 control.
std::wstring word(const char* name) {
  return widen(windowWord(name));
}

constexpr const wchar_t* kClassName = L"KrvSimWindow";
constexpr const wchar_t* kMemoryClass = L"KrvSimMemory";
constexpr const wchar_t* kAskClass = L"KrvSimAsk";
// The caption of the window's boxes and questions.
std::wstring boxTitle() {
  return word("boxTitle");
}

enum Control : int {
  // The button strip, by their place in it.
  kGuardar = 101,
  kDebug,
  kCreaPort,
  kInstalaPort,
  kMem,
  // The status area's rows (tests/windows/window_probe reads them by these
  // numbers).
  kStatusPort,
  kStatusMemory,
  kStatusFaults,
  kStatusLast,
  // The find bar.
  kFindText,
  kFindPrevious,
  kFindNext,
  kFindResult,
  kFindClose,
  // The journal's menu; its fault items follow kMenuFault.
  kMenuCopySelection = 200,
  kMenuCopyJournal,
  kMenuFind,
  kMenuSaveJournal,
  kMenuFiscalMemory,
  kMenuClearFaults,
  kMenuFault = 220,
};

// The journal menu's commands.
UINT menuCommand(window_layout::MenuAction a) {
  switch (a) {
    case window_layout::MenuAction::copySelection:
      return kMenuCopySelection;
    case window_layout::MenuAction::copyJournal:
      return kMenuCopyJournal;
    case window_layout::MenuAction::find:
      return kMenuFind;
    case window_layout::MenuAction::saveJournal:
      return kMenuSaveJournal;
    case window_layout::MenuAction::fiscalMemory:
      break;
  }
  return kMenuFiscalMemory;
}

// The strip's controls' numbers.
int controlOf(window_layout::StripControl c) {
  switch (c) {
    case window_layout::StripControl::createPair:
      return kCreaPort;
    case window_layout::StripControl::installPort:
      return kInstalaPort;
    case window_layout::StripControl::save:
      return kGuardar;
    case window_layout::StripControl::debug:
      break;
  }
  return kDebug;
}

// Messages the session's thread posts to the window's thread.
constexpr UINT kMessageArrived = WM_APP + 2;
// A console signal or quit ends the program: the window closes unasked.
constexpr UINT kEndFromOutside = WM_APP + 3;

constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT_PTR kMemoryTimer = 2;

using namespace window_layout;
constexpr int kFindHeight = 26;
// Nothing cut off: the strip's last button ends at 377.
constexpr int kMinWidth = kWidth;
// The strip and the status area whole, and a few rows of paper.
constexpr int kMinHeight = 8 * 12 + kStripHeight + kStatusHeight;

std::wstring textOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Sets a control's text only when it changed, so a timer can refresh it
// without flicker.
void setText(HWND control, const std::wstring& text) {
  if (textOf(control) != text) SetWindowTextW(control, text.c_str());
}

HWND control(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int id, HFONT font,
             DWORD exStyle = 0) {
  const HWND h = CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                                 parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return h;
}

void registerClass(const wchar_t* name, WNDPROC procedure, HICON icon, UINT style = 0) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  wc.hIcon = icon;
  RegisterClassExW(&wc);
}

// Dots per inch of the monitor `window` is on (per monitor, as the
// manifest declares), or of the screen on systems before Windows 10.
int dpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (window != nullptr && getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi > 0) return static_cast<int>(dpi);
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The window's sizes are designed at 96 dots per inch.
int scaled(int pixels, int dpi) {
  return MulDiv(pixels, dpi, 96);
}

// The outer size of a window whose client area is width x height, its
// frame as thick as the system draws it at `dpi` (Windows 10 on; before, at
// the screen's scale).
SIZE outerSize(int width, int height, DWORD style, int dpi = 0) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  RECT r{0, 0, width, height};
  if (dpi <= 0 || adjustForDpi == nullptr || !adjustForDpi(&r, style, FALSE, 0, dpi)) {
    AdjustWindowRectEx(&r, style, FALSE, 0);
  }
  return {r.right - r.left, r.bottom - r.top};
}

// The window's face, `height` pixels high; the strip's sizes were made
// for 11.
HFONT uiFontOf(int height) {
  return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     VARIABLE_PITCH | FF_SWISS, L"MS Sans Serif");
}

// What a box of the window's own was ended with.
struct Ask {
  bool done = false;
  int chosen = IDCANCEL;  // the button that ended it; its close is Cancel
};

LRESULT CALLBACK askProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ask = reinterpret_cast<Ask*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  const int id = LOWORD(wp);
  if (ask != nullptr && msg == WM_COMMAND &&
      (id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO)) {
    ask->chosen = id;
    ask->done = true;
    return 0;
  }
  if (ask != nullptr && msg == WM_CLOSE) {
    ask->done = true;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A small box of the window's own, speaking its language as the system's
// would not: designed `width` x `height` at 96 dots per inch, `left` from
// the owner's left. It holds the window, not the printer: the session
// answers on its own thread meanwhile.
class AskBox {
 public:
  AskBox(HWND owner, HFONT font, int width, int height, int left)
      : owner_(owner), font_(font), dpi_(dpiOf(owner)) {
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const SIZE size = outerSize(px(width), px(height), style);
    RECT at{};
    GetWindowRect(owner, &at);
    box_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kAskClass, boxTitle().c_str(), style,
                           at.left + px(left), at.top + px(120), size.cx, size.cy, owner, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    if (box_ != nullptr) SetWindowLongPtrW(box_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&ask_));
  }
  AskBox(const AskBox&) = delete;
  AskBox& operator=(const AskBox&) = delete;
  ~AskBox() {
    if (box_ == nullptr) return;
    EnableWindow(owner_, TRUE);
    DestroyWindow(box_);
    SetActiveWindow(owner_);
    if (quit_) PostQuitMessage(0);
  }

  bool made() const { return box_ != nullptr; }

  // One of its controls, at its designed place.
  HWND add(const wchar_t* kind, const wchar_t* text, DWORD style, int id, ScreenRect place,
           DWORD exStyle = 0) {
    const HWND h = control(box_, kind, text, style, id, font_, exStyle);
    MoveWindow(h, px(place.left), px(place.top), px(place.width), px(place.height), FALSE);
    return h;
  }

  // Shown over the disabled window until a button or its close ends it;
  // the button that did, Cancel for a close or the program's end.
  int run(HWND focus) {
    EnableWindow(owner_, FALSE);
    ShowWindow(box_, SW_SHOW);
    SetFocus(focus);
    MSG msg;
    while (!ask_.done) {
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        quit_ = true;  // posted again once the box is gone
        return IDCANCEL;
      }
      if (!IsDialogMessageW(box_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    return ask_.chosen;
  }

 private:
  int px(int pixels) const { return scaled(pixels, dpi_); }

  HWND owner_;
  HFONT font_;
  int dpi_;
  HWND box_ = nullptr;
  Ask ask_;
  bool quit_ = false;
};

// One line of text asked for, `answer` offered; false when cancelled.
bool askText(HWND owner, HFONT font, const std::wstring& question, std::wstring& answer) {
  AskBox box(owner, font, 340, 96, 20);
  if (!box.made()) return false;
  box.add(L"STATIC", question.c_str(), SS_LEFT | SS_NOPREFIX, -1, {10, 8, 320, 28});
  const HWND field = box.add(L"EDIT", answer.c_str(), WS_TABSTOP | ES_AUTOHSCROLL, 1000,
                             {10, 38, 320, 21}, WS_EX_CLIENTEDGE);
  box.add(L"BUTTON", word("accept").c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
          {170, 66, 75, 23});
  box.add(L"BUTTON", word("cancel").c_str(), WS_TABSTOP, IDCANCEL, {255, 66, 75, 23});
  SendMessageW(field, EM_SETSEL, 0, -1);
  if (box.run(field) != IDOK) return false;
  answer = textOf(field);
  return true;
}

// The question before closing with changes (--save manual): Sí, No and
// Cancelar. Escape and the box's close are Cancelar.
WindowModel::CloseAnswer askSave(HWND owner, HFONT font, const std::wstring& question) {
  AskBox box(owner, font, 300, 72, 40);
  if (!box.made()) return WindowModel::CloseAnswer::cancel;
  box.add(L"STATIC", question.c_str(), SS_LEFT | SS_NOPREFIX, -1, {10, 10, 280, 20});
  const HWND yes = box.add(L"BUTTON", word("yes").c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, IDYES,
                           {50, 40, 75, 23});
  box.add(L"BUTTON", word("no").c_str(), WS_TABSTOP, IDNO, {133, 40, 75, 23});
  box.add(L"BUTTON", word("cancel").c_str(), WS_TABSTOP, IDCANCEL, {216, 40, 75, 23});
  switch (box.run(yes)) {
    case IDYES:
      return WindowModel::CloseAnswer::save;
    case IDNO:
      return WindowModel::CloseAnswer::discard;
    default:
      return WindowModel::CloseAnswer::cancel;
  }
}

// The window's state, reached from its window procedure.
struct Front {
  HWND window = nullptr;
  std::unique_ptr<JournalPane> pane;
  HWND buttons[std::size(window_layout::kStrip)] = {};  // in the strip's order
  HWND button(window_layout::StripControl c) const {
    for (std::size_t i = 0; i < std::size(window_layout::kStrip); ++i) {
      if (window_layout::kStrip[i].control == c) return buttons[i];
    }
    return nullptr;
  }
  HWND status[kStatusRows] = {};  // port, memory, faults, last
  HWND findBar[5] = {};           // text, previous, next, result, close
  HWND memoryWindow = nullptr;
  HWND memoryText = nullptr;
  HWND memoryClose = nullptr;
  HFONT uiFont = nullptr;
  HFONT paperFont = nullptr;
  std::vector<HFONT> fonts;  // smaller faces for labels that would not fit
  // Set while the session runs; the window then paints the model and
  // hands it the user's actions.
  WindowModel* model = nullptr;
  WindowQueue* queue = nullptr;
  const RegionalSettings* regional = nullptr;
  std::filesystem::path folder;
  std::string programDir;
  int dpi = 96;
  bool findShown = false;
  bool boxOpen = false;
  bool boxUntilPortOpens = false;  // the box up is closed once the port opens

  void box(const std::string& text, UINT icon, bool untilPortOpens) {
    // One box at a time; what comes while it is up stays in the status area.
    if (boxOpen) return;
    boxOpen = true;
    boxUntilPortOpens = untilPortOpens;
    MessageBoxW(window, widen(text).c_str(), boxTitle().c_str(), MB_OK | icon);
    boxOpen = false;
    boxUntilPortOpens = false;
  }

  // The box up says the port could not be opened, and now it is: closed as
  // its OK would close it. The status timer goes round while a box is up.
  void closeStaleBox() {
    if (!boxOpen || !boxUntilPortOpens || !model->portOpen()) return;
    boxUntilPortOpens = false;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM owner) -> BOOL {
          wchar_t kind[16] = {};
          GetClassNameW(h, kind, 16);
          if (std::wstring_view(kind) == L"#32770" &&
              GetWindow(h, GW_OWNER) == reinterpret_cast<HWND>(owner) && textOf(h) == boxTitle()) {
            PostMessageW(h, WM_COMMAND, IDOK, 0);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(window));
  }

  // The last row as the model has it, then the box it asks for.
  void show(const WindowModel::Notice& notice) {
    setText(status[3], widen(model->lastRow()));
    InvalidateRect(status[3], nullptr, TRUE);
    switch (notice.box) {
      case WindowModel::Notice::Box::none:
        break;
      case WindowModel::Notice::Box::message:
        box(notice.text, MB_ICONINFORMATION, notice.untilPortOpens);
        break;
      case WindowModel::Notice::Box::error:
        box(notice.text, MB_ICONERROR, notice.untilPortOpens);
        break;
    }
  }

  // Lines faster than the pane paints: a screenful appended, then painted,
  // so every line is on screen at least once and a burst costs few paints.
  void appendLines(std::span<const std::string> lines) {
    const auto rows = static_cast<std::size_t>(std::max(1, pane->visibleRows()));
    for (std::size_t at = 0; at < lines.size(); at += rows) {
      pane->append(lines.subspan(at, std::min(rows, lines.size() - at)));
      UpdateWindow(pane->handle());
    }
  }

  // What the session said, taken on the window's thread.
  void drain() {
    queue->drain({[this](std::span<const std::string> lines) { appendLines(lines); },
                  [this](const SessionEvent& event) { show(model->said(event)); },
                  [this] { refreshStatus(); }});
  }

  void refreshStatus() {
    if (model == nullptr) return;
    const std::optional<WindowModel::Colour> before = model->memoryColour();
    model->refresh();
    setText(status[0], widen(model->portRow()));
    setText(status[1], widen(model->memoryRow()));
    setText(status[2], widen(model->faultsRow()));
    if (model->memoryColour() != before) InvalidateRect(status[1], nullptr, TRUE);
    closeStaleBox();
    const bool checked =
        SendMessageW(button(window_layout::StripControl::debug), BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (checked != model->debugChecked()) {
      SendMessageW(button(window_layout::StripControl::debug), BM_SETCHECK,
                   model->debugChecked() ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }

  int px(int pixels) const { return scaled(pixels, dpi); }

  void layout(int width, int height) {
    const int statusTop = height - px(kStatusHeight);
    const int stripTop = statusTop - px(kStripHeight);
    const int findTop = findShown ? stripTop - px(kFindHeight) : stripTop;
    // Moved without drawing; the whole client area is drawn once below, so
    // no control is left half painted over its old place.
    auto place = [](HWND h, int x, int y, int w, int hh) { MoveWindow(h, x, y, w, hh, FALSE); };
    place(pane->handle(), 0, 0, width, findTop);
    // The strip keeps its designed places and stays at the bottom right as
    // the window grows, where the designed window had it.
    const int right = std::max(0, width - px(kWidth));
    for (std::size_t i = 0; i < std::size(window_layout::kStrip); ++i) {
      const window_layout::StripPlace& p = window_layout::kStrip[i];
      place(buttons[i], right + px(p.left), stripTop + px(p.top), px(p.width), px(p.height));
    }
    // A row each, the whole width.
    const int row = px(kStatusRowHeight);
    for (int i = 0; i < kStatusRows; ++i) {
      place(status[i], px(kStatusMargin), statusTop + px(kStatusPadding) + i * row,
            width - 2 * px(kStatusMargin), row);
    }
    const int y = findTop + px(2);
    const int fieldWidth = std::max(px(60), width - px(4 + 4 * 2 + 64 + 64 + 90 + 24));
    int x = px(4);
    place(findBar[0], x, y, fieldWidth, px(21));
    x += fieldWidth + px(2);
    place(findBar[1], x, y, px(64), px(21));
    x += px(66);
    place(findBar[2], x, y, px(64), px(21));
    x += px(66);
    place(findBar[3], x, y + px(3), px(90), px(16));
    x += px(92);
    place(findBar[4], x, y, px(22), px(21));
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  void relayout() {
    RECT client{};
    GetClientRect(window, &client);
    layout(client.right, client.bottom);
  }

  void showFind(bool shown) {
    findShown = shown;
    for (const HWND h : findBar) ShowWindow(h, shown ? SW_SHOW : SW_HIDE);
    relayout();
    if (shown) {
      SetFocus(findBar[0]);
      SendMessageW(findBar[0], EM_SETSEL, 0, -1);
    } else {
      SetFocus(pane->handle());
    }
  }

  void findNext(bool backwards) {
    const std::string needle = narrow(textOf(findBar[0]));
    if (!findShown || needle.empty()) {
      showFind(true);
      return;
    }
    const bool found = pane->find(needle, backwards);
    SetWindowTextW(findBar[3], found ? L"" : word("notFound").c_str());
  }

  void saveJournal() {
    wchar_t name[MAX_PATH] = {};
    const std::wstring start = std::filesystem::absolute(folder).wstring();
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    // Each filter a name and its pattern, each ended by a NUL; a NUL more ends them.
    std::wstring filter = word("textFiles") + L" (*.txt)";
    filter += L'\0';
    filter += L"*.txt";
    filter += L'\0';
    filter += word("allFiles");
    filter += L'\0';
    filter += L"*.*";
    filter += L'\0';
    const std::wstring title = word("saveJournalTitle");
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = start.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameW(&dialog)) return;
    show(model->saveJournal(narrow(name), pane->roll().text()));
  }

  void addFault(std::size_t kind) {
    const FaultChoice& c = faultChoices()[kind];
    std::wstring numbers = widen(c.offered);
    if (!askText(window, uiFont, widen(c.question), numbers)) return;
    show(model->addFault(kind, narrow(numbers)));
  }

  void showMenu(POINT at) {
    if (at.x == -1 && at.y == -1) {  // the keyboard's menu key
      RECT r{};
      GetWindowRect(pane->handle(), &r);
      at = {r.left + 20, r.top + 20};
    }
    model->refresh();
    const HMENU menu = CreatePopupMenu();
    const HMENU faults = CreatePopupMenu();
    auto item = [](HMENU m, UINT id, const std::string& text, bool enabled = true) {
      AppendMenuW(m, MF_STRING | (enabled ? 0 : MF_GRAYED), id, widen(text).c_str());
    };
    for (const window_layout::MenuEntry& e : window_layout::kJournalMenu) {
      if (e.lineBefore) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      const std::string keys = *e.keys ? std::string("\t") + e.keys : std::string();
      const bool selection = e.action == window_layout::MenuAction::copySelection;
      item(menu, menuCommand(e.action), windowWord(e.word) + keys,
           !selection || pane->hasSelection());
    }
    for (std::size_t i = 0; i < faultChoices().size(); ++i) {
      item(faults, static_cast<UINT>(kMenuFault + i), faultChoices()[i].text);
    }
    AppendMenuW(faults, MF_SEPARATOR, 0, nullptr);
    item(faults, kMenuClearFaults, model->clearFaultsText(), model->clearFaultsEnabled());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(faults), word("faultMenu").c_str());
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    DestroyMenu(menu);  // and the submenu with it
  }

  void showFiscalMemory();

  // The window is closing: the status area is brought up to date and
  // drawn, so that changes the fiscal memory would lose are the last thing
  // it shows.
  void closing() {
    model->closing();
    refreshStatus();
    show({});
    UpdateWindow(window);
  }
  void refreshFiscalMemory();

  bool command(int id) {
    if (id >= kMenuFault && id < kMenuFault + static_cast<int>(faultChoices().size())) {
      addFault(static_cast<std::size_t>(id - kMenuFault));
      return true;
    }
    switch (id) {
      case kGuardar:
        model->save();
        return true;
      case kDebug:
        model->debugClicked(SendMessageW(button(window_layout::StripControl::debug), BM_GETCHECK, 0,
                                         0) == BST_CHECKED);
        return true;
      case kCreaPort:
        model->createPair();
        return true;
      case kInstalaPort:
        model->installDriver(pathFromText(programDir));
        return true;
      case kMenuCopySelection:
        if (pane->hasSelection()) copyToClipboard(window, pane->selectedText());
        return true;
      case kMenuCopyJournal:
        copyToClipboard(window, pane->roll().text());
        return true;
      case kMenuFind:
        showFind(true);
        return true;
      case kFindNext:
      case kFindPrevious:
        findNext(id == kFindPrevious);
        return true;
      case kFindClose:
        showFind(false);
        return true;
      case kMenuSaveJournal:
        saveJournal();
        return true;
      case kMenuFiscalMemory:
        showFiscalMemory();
        return true;
      case kMenuClearFaults:
        model->clearFaults();
        return true;
      default:
        return false;
    }
  }
};

void makeFonts(Front& f);

// "Memoria fiscal": the tables as text, read only, following the printer
// while the window is open.
void Front::refreshFiscalMemory() {
  model->refresh();
  std::wstring text;
  for (const MemorySection& section :
       fiscalMemoryRows(model->snapshot().memory, regional->separators().decimal)) {
    text += widen(section.title) + L"\r\n";
    for (const MemoryRow& row : section.rows) {
      std::wstring label = L"  " + widen(row.label);
      const std::wstring value = widen(row.value);
      const std::size_t width = 48;
      const std::size_t used = label.size() + value.size();
      label.append(used < width ? width - used : 1, L' ');
      text += label + value + L"\r\n";
    }
    text += L"\r\n";
  }
  setText(memoryText, text);
}

LRESULT CALLBACK memoryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* front = reinterpret_cast<Front*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_CLOSE:
      ShowWindow(hwnd, SW_HIDE);
      if (front != nullptr) KillTimer(hwnd, kMemoryTimer);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == IDCANCEL) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_TIMER:
      if (front != nullptr && front->model != nullptr) front->refreshFiscalMemory();
      return 0;
    case WM_SIZE:
      if (front != nullptr && front->memoryText != nullptr) {
        const int w = LOWORD(lp);
        const int h = HIWORD(lp);
        const int dpi = dpiOf(hwnd);
        auto px = [dpi](int pixels) { return scaled(pixels, dpi); };
        MoveWindow(front->memoryText, 0, 0, w, h - px(36), TRUE);
        MoveWindow(GetDlgItem(hwnd, IDCANCEL), w - px(85), h - px(30), px(75), px(23), TRUE);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

void Front::showFiscalMemory() {
  if (memoryWindow == nullptr) {
    constexpr DWORD style = WS_OVERLAPPEDWINDOW;
    const SIZE size = outerSize(px(380), px(560), style);
    RECT at{};
    GetWindowRect(window, &at);
    memoryWindow = CreateWindowExW(0, kMemoryClass, word("memoryTitle").c_str(), style,
                                   at.right + px(4), at.top, size.cx, size.cy, window, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(memoryWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    memoryText = control(memoryWindow, L"EDIT", L"",
                         WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 1, paperFont,
                         WS_EX_CLIENTEDGE);
    memoryClose =
        control(memoryWindow, L"BUTTON", word("close").c_str(), WS_TABSTOP, IDCANCEL, uiFont);
    RECT client{};
    GetClientRect(memoryWindow, &client);
    SendMessageW(memoryWindow, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
  }
  refreshFiscalMemory();
  SetTimer(memoryWindow, kMemoryTimer, window_layout::kMemoryRefreshMs, nullptr);
  ShowWindow(memoryWindow, SW_SHOWNORMAL);
  SetForegroundWindow(memoryWindow);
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
      if (front != nullptr && front->pane != nullptr) front->layout(LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_GETMINMAXINFO: {
      // The strip and the status area whole, and a few rows of paper.
      const int dpi = front != nullptr ? front->dpi : dpiOf(hwnd);
      const SIZE least =
          outerSize(scaled(kMinWidth, dpi), scaled(kMinHeight, dpi), WS_OVERLAPPEDWINDOW, dpi);
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_COMMAND:
      if (front != nullptr && front->model != nullptr && front->command(LOWORD(wp))) return 0;
      break;
    case WM_CONTEXTMENU:
      if (front != nullptr && front->model != nullptr &&
          reinterpret_cast<HWND>(wp) == front->pane->handle()) {
        front->showMenu({static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      if (front != nullptr) {
        const auto dc = reinterpret_cast<HDC>(wp);
        const auto what = reinterpret_cast<HWND>(lp);
        std::optional<WindowModel::Colour> own;
        if (front->model != nullptr && what == front->status[1]) {
          own = front->model->memoryColour();
        }
        if (front->model != nullptr && what == front->status[3]) own = front->model->lastColour();
        SetTextColor(dc,
                     own ? RGB(own->red, own->green, own->blue) : GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_DPICHANGED:
      // Moved to a monitor of another scale: the faces and places follow,
      // into the size the system suggests.
      if (front != nullptr && front->pane != nullptr) {
        front->dpi = HIWORD(wp);
        makeFonts(*front);
        const auto* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        front->relayout();
      }
      return 0;
    case WM_CLOSE:
      if (front != nullptr && front->model != nullptr) {
        if (const auto question = front->model->closeQuestion()) {
          if (!front->model->closeAnswered(askSave(hwnd, front->uiFont, widen(*question)))) {
            return 0;  // Cancelar: the window stays
          }
        }
        front->closing();
      }
      break;
    case kEndFromOutside:
      if (front != nullptr && front->model != nullptr) front->model->ending();
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_TIMER:
      if (front != nullptr && front->model != nullptr && wp == kStatusTimer) {
        // A wake that never came (the thread's message queue full) costs a
        // moment, not the journal.
        front->drain();
        front->refreshStatus();
      }
      return 0;
    case kMessageArrived:
      if (front != nullptr && front->model != nullptr) front->drain();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Smaller type rather than a clipped label, where the face is wider than
// the one the strip's sizes were made for.
void fitStrip(Front& f) {
  const HDC dc = GetDC(f.window);
  using namespace window_layout;
  for (std::size_t i = 0; i < std::size(kStrip); ++i) {
    const int room = f.px(kStrip[i].textRoom);
    const std::wstring text = textOf(f.buttons[i]);
    for (int height = f.px(kFacePixels); height >= f.px(kSmallestLabelPixels); --height) {
      HFONT font = height == f.px(kFacePixels) ? f.uiFont : uiFontOf(height);
      const HGDIOBJ old = SelectObject(dc, font);
      SIZE extent{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      SelectObject(dc, old);
      if (extent.cx <= room || height == f.px(kSmallestLabelPixels)) {
        SendMessageW(f.buttons[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (font != f.uiFont) f.fonts.push_back(font);
        break;
      }
      if (font != f.uiFont) DeleteObject(font);
    }
  }
  ReleaseDC(f.window, dc);
}

// The window's faces at its scale, given to the controls there are; the
// faces they had are deleted once none uses them.
void makeFonts(Front& f) {
  const HFONT oldUi = f.uiFont;
  const HFONT oldPaper = f.paperFont;
  std::vector<HFONT> oldFitted;
  oldFitted.swap(f.fonts);
  // The window's face, 11 pixels high at 96 dpi, as the strip's sizes were
  // made for.
  f.uiFont = uiFontOf(f.px(window_layout::kFacePixels));
  // The paper's fixed-pitch face, as high, Western character set.
  f.paperFont = CreateFontW(-f.px(window_layout::kPaperPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                            FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Fixedsys");
  if (f.pane != nullptr) {
    const auto ui = reinterpret_cast<WPARAM>(f.uiFont);
    for (const HWND h : f.status) SendMessageW(h, WM_SETFONT, ui, TRUE);
    for (const HWND h : f.findBar) SendMessageW(h, WM_SETFONT, ui, TRUE);
    if (f.memoryClose != nullptr) SendMessageW(f.memoryClose, WM_SETFONT, ui, TRUE);
    if (f.memoryText != nullptr) {
      SendMessageW(f.memoryText, WM_SETFONT, reinterpret_cast<WPARAM>(f.paperFont), TRUE);
    }
    f.pane->setFont(f.paperFont);
    fitStrip(f);
  }
  for (const HFONT font : oldFitted) DeleteObject(font);
  if (oldUi != nullptr) DeleteObject(oldUi);
  if (oldPaper != nullptr) DeleteObject(oldPaper);
}

void createControls(Front& f) {
  makeFonts(f);
  // Created in the designed tab order: the strip before the pane.
  for (std::size_t i = 0; i < std::size(window_layout::kStrip); ++i) {
    const window_layout::StripPlace& p = window_layout::kStrip[i];
    const bool box = p.control == window_layout::StripControl::debug;
    f.buttons[i] = control(f.window, L"BUTTON", word(p.word).c_str(),
                           WS_TABSTOP | (box ? BS_AUTOCHECKBOX : BS_PUSHBUTTON),
                           controlOf(p.control), f.uiFont);
  }
  fitStrip(f);
  f.pane = JournalPane::create(f.window, kMem, f.paperFont);
  // A path keeps its start and the file's name; the rest ends in "...".
  f.status[0] = control(f.window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                        kStatusPort, f.uiFont);
  f.status[1] = control(f.window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                        kStatusMemory, f.uiFont);
  f.status[2] = control(f.window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                        kStatusFaults, f.uiFont);
  f.status[3] = control(f.window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS,
                        kStatusLast, f.uiFont);
  f.findBar[0] = control(f.window, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kFindText, f.uiFont,
                         WS_EX_CLIENTEDGE);
  f.findBar[1] = control(f.window, L"BUTTON", word("findPrevious").c_str(), WS_TABSTOP,
                         kFindPrevious, f.uiFont);
  f.findBar[2] =
      control(f.window, L"BUTTON", word("findNext").c_str(), WS_TABSTOP, kFindNext, f.uiFont);
  f.findBar[3] = control(f.window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kFindResult, f.uiFont);
  f.findBar[4] = control(f.window, L"BUTTON", L"X", WS_TABSTOP, kFindClose, f.uiFont);
  for (const HWND h : f.findBar) ShowWindow(h, SW_HIDE);
  f.relayout();
}

// The designed place and size at the window's scale, kept when they fit the
// work area of the monitor it opens on (that monitor less the task bar);
// otherwise moved, and shrunk, so the whole window is on it.
void placeOnItsMonitor(Front& f, DWORD style) {
  const SIZE size = outerSize(f.px(kWidth), f.px(kHeight), style, f.dpi);
  const SIZE least = outerSize(f.px(kMinWidth), f.px(kMinHeight), style, f.dpi);
  RECT work{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(f.window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    work = monitor.rcWork;
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  }
  const ScreenRect placed = placeWindow(
      {f.px(kLeft), f.px(kTop), size.cx, size.cy},
      {work.left, work.top, work.right - work.left, work.bottom - work.top}, least.cx, least.cy);
  SetWindowPos(f.window, nullptr, placed.left, placed.top, placed.width, placed.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string ownFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return pathText(std::filesystem::path(path).parent_path());
}

// Keys that work wherever the focus is in the window.
HACCEL windowKeys() {
  ACCEL keys[] = {
      {FVIRTKEY | FCONTROL, 'F', kMenuFind},
      {FVIRTKEY, VK_F3, kFindNext},
      {FVIRTKEY | FSHIFT, VK_F3, kFindPrevious},
  };
  return CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

}  // namespace

int runNativeWindow(const SessionOptions& options) {
  Front front;
  front.programDir = ownFolder();
  front.folder = options.dir;
  // The session runs on its own thread; the window only shows it. Ctrl+C
  // or a closed console ends the program as closing the window does (the
  // pair ended, the memory saved as --save says), without a question.
  WindowQueue queue;
  SystemRegionalSettings regional;
  SystemClock clock;
  SessionThread thread(options, queue, SessionParts{windowWordsFor, nullptr, &regional, startWeb},
                       [&front] { PostMessageW(front.window, kEndFromOutside, 0, 0); });
  WindowModel model(thread.session(), clock, std::cerr);
  front.regional = &regional;
  front.queue = &queue;
  // The program's own icon (resource 1), or the system's where a build
  // has none.
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  if (icon == nullptr) icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  // The whole client area is drawn again when the window is resized.
  registerClass(kClassName, windowProc, icon, CS_HREDRAW | CS_VREDRAW);
  registerClass(kMemoryClass, memoryProc, icon);
  registerClass(kAskClass, askProc, icon);
  // Children are left out of the window's own painting, so erasing its
  // background never wipes a button that is already drawn.
  constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  front.dpi = dpiOf(nullptr);
  const SIZE size = outerSize(front.px(kWidth), front.px(kHeight), style, front.dpi);
  front.window = CreateWindowExW(0, kClassName, widen(model.title()).c_str(), style,
                                 front.px(kLeft), front.px(kTop), size.cx, size.cy, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), &front);
  if (front.window == nullptr) return 1;
  // The scale of the monitor it opened on, which may not be the main one's.
  front.dpi = dpiOf(front.window);
  placeOnItsMonitor(front, style);
  createControls(front);
  queue.setWake([window = front.window] { PostMessageW(window, kMessageArrived, 0, 0); });

  front.model = &model;
  // Start-up's messages (no port, a bad memory file) wait for the
  // window's loop: their boxes come up over the window while the session
  // already retries the port.
  struct Steps : WindowSteps {
    explicit Steps(Front& f) : front(f) {}
    void startFailed() override {
      front.drain();
      front.model = nullptr;
      DestroyWindow(front.window);
    }
    void show() override {}
    int loop() override {
      ShowWindow(front.window, SW_SHOWNORMAL);
      UpdateWindow(front.window);
      front.refreshStatus();
      SetTimer(front.window, kStatusTimer, window_layout::kStatusRefreshMs, nullptr);
      const HACCEL keys = windowKeys();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_KEYDOWN && msg.hwnd == front.findBar[0] &&
            (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
          if (msg.wParam == VK_ESCAPE) {
            front.showFind(false);
          } else {
            front.findNext(GetKeyState(VK_SHIFT) < 0);
          }
          continue;
        }
        if (TranslateAcceleratorW(front.window, keys, &msg)) continue;
        if (front.memoryWindow != nullptr && IsDialogMessageW(front.memoryWindow, &msg)) continue;
        // Tab and Shift+Tab go round the controls in the order they were made.
        if (IsDialogMessageW(front.window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      DestroyAcceleratorTable(keys);
      // Closing the window ends the program: the loop stops, then the
      // session closes its port (and saves as --save says) on this thread.
      front.model = nullptr;
      return 0;
    }
    Front& front;
  } steps(front);
  const int status = runWindowSession(thread, model, queue, steps);
  DeleteObject(front.paperFont);
  DeleteObject(front.uiFont);
  for (const HFONT font : front.fonts) DeleteObject(font);
  return status;
}

}  // namespace krv
