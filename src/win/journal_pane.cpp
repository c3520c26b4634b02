#include "win/journal_pane.h"

#include <windowsx.h>

#include <algorithm>

#include "link/windows1252.h"
#include "platform/windows/utf16.h"

namespace krv {

namespace {

constexpr const wchar_t* kPaneClass = L"KrvJournalPane";
constexpr int kMargin = 4;
constexpr UINT_PTR kScrollBarTimer = 1;

// A scroll bar's requests and the keys that make the same steps.
struct ScrollStep {
  // Read by both scrolled() and key(), so the bar and the keyboard cannot drift apart. The flag
  // marks keys that count only with Ctrl held.
  int request;
  WPARAM key;
  bool withControl;
  JournalPaneModel::Step step;
};
constexpr ScrollStep kScrollSteps[] = {
    {SB_LINEUP, VK_UP, false, JournalPaneModel::Step::LineUp},
    {SB_LINEDOWN, VK_DOWN, false, JournalPaneModel::Step::LineDown},
    {SB_PAGEUP, VK_PRIOR, false, JournalPaneModel::Step::PageUp},
    {SB_PAGEDOWN, VK_NEXT, false, JournalPaneModel::Step::PageDown},
    {SB_TOP, VK_HOME, true, JournalPaneModel::Step::Top},
    {SB_BOTTOM, VK_END, true, JournalPaneModel::Step::Bottom},
};

// Each byte as exactly one character, control bytes as visible glyphs, so
// columns on the pane are bytes of the line.
std::wstring shown(std::string_view bytes) {
  std::wstring out(bytes.size(), L' ');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[i] = static_cast<wchar_t>(windows1252Shown(static_cast<unsigned char>(bytes[i])));
  }
  return out;
}

}  // namespace

// Expects bare '\n' line ends, as selectedText() gives them, and puts a '\r' before each: "a\nb"
// becomes four characters, 10 bytes with the terminator.
void copyToClipboard(HWND owner, std::string_view utf8) {
  std::wstring text;
  for (const wchar_t c : widen(utf8)) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  // Fails while another window has the clipboard open; its contents then stay as they were.
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  // The clipboard takes only movable memory.
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    // Once the call succeeds the system owns the memory, so it is freed here only on failure.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

std::unique_ptr<JournalPane> JournalPane::create(HWND parent, int id, HFONT font) {
  // A static initialiser runs once, so further panes reuse the registered class.
  static const ATOM registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without this style Windows sends no WM_LBUTTONDBLCLK, and a double click would not take the
    // line.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32513));  // the I-beam
    wc.lpszClassName = kPaneClass;
    return RegisterClassExW(&wc);
  }();
  (void)registered;
  const HWND hwnd = CreateWindowExW(WS_EX_CLIENTEDGE, kPaneClass, L"",
                                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 0, 0, 10, 10,
                                    parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                    GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return nullptr;
  std::unique_ptr<JournalPane> pane(new JournalPane(hwnd, font));
  // Messages sent during CreateWindowExW found no pane and got the default handling, the first
  // WM_SIZE among them. That is why resized() is called by hand next.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane.get()));
  pane->resized();
  return pane;
}

JournalPane::~JournalPane() {
  // The handle is already null when the parent destroyed the window first.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    // Cleared before DestroyWindow(), whose messages would otherwise reach a pane that is being
    // destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

JournalPane::JournalPane(HWND hwnd, HFONT font) : hwnd_(hwnd), font_(font) {
  measureFont();
}

// Metrics come before the size, because the rows that fit depend on the line height.
void JournalPane::setFont(HFONT font) {
  font_ = font;
  measureFont();
  resized();
}

void JournalPane::measureFont() {
  const HDC dc = GetDC(hwnd_);
  const HGDIOBJ old = SelectObject(dc, font_);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // One width stands for every character, so marks and mouse columns match the text only with a
  // fixed-pitch font.
  model_.setMetrics({.charWidth = static_cast<int>(metrics.tmAveCharWidth),
                     .lineHeight = static_cast<int>(metrics.tmHeight),
                     .margin = kMargin});
}

LRESULT CALLBACK JournalPane::procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* pane = reinterpret_cast<JournalPane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (pane == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  // The last message a window gets. The pane lives on with its owner, but without a handle.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    pane->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return pane->handle(msg, wp, lp);
}

void JournalPane::syncScrollBar() {
  scrollBarDue_ = false;
  const JournalPaneModel::ScrollBar figures = model_.scrollBar();
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  // The last flag greys the bar out when everything fits instead of hiding it, so the client width
  // does not jump.
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  // A Windows bar's range takes in the page: the thumb's last position is
  // nMax - nPage + 1.
  info.nMax = figures.last + figures.page - 1;
  info.nPage = static_cast<UINT>(figures.page);
  info.nPos = figures.position;
  SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
}

// One change may ask for several of these steps. Nothing is erased on invalidating, since paint()
// fills the background itself.
void JournalPane::apply(const JournalPaneModel::Change& change) {
  if (change.scrollPixels != 0) {
    // The rows already drawn move; only the uncovered ones are painted.
    ScrollWindowEx(hwnd_, 0, change.scrollPixels, nullptr, nullptr, nullptr, nullptr,
                   SW_INVALIDATE);
  }
  if (change.paintAll) InvalidateRect(hwnd_, nullptr, FALSE);
  // A negative value means no rows to repaint; otherwise everything from that height down is
  // invalid.
  if (change.paintFrom >= 0) {
    RECT rows{};
    GetClientRect(hwnd_, &rows);
    rows.top = change.paintFrom;
    InvalidateRect(hwnd_, &rows, FALSE);
  }
  if (change.scrollBar) syncScrollBar();
}

void JournalPane::append(std::span<const std::string> lines) {
  if (lines.empty()) return;
  apply(model_.append(lines));
  // Moving the scroll bar costs more than painting a row, and lines come
  // every few dozen microseconds: it follows at a human pace.
  if (!scrollBarDue_) {
    // Set while the timer runs, so later lines leave it alone. Calling SetTimer() again would
    // restart the 50 ms, and a steady stream of lines could hold the bar back for good.
    scrollBarDue_ = true;
    SetTimer(hwnd_, kScrollBarTimer, 50, nullptr);
  }
}

void JournalPane::resized() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  apply(model_.resize(client.right, client.bottom));
}

void JournalPane::paint() {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd_, &ps);
  // Only this rectangle is filled and only the rows that touch it are drawn.
  const RECT area = ps.rcPaint;
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  const HGDIOBJ oldFont = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  SetTextColor(dc, text);
  const int height = model_.metrics().lineHeight;
  for (const JournalPaneModel::PaintRow& row : model_.paintRows(area.top, area.bottom)) {
    const std::wstring piece = shown(row.bytes);
    TextOutW(dc, kMargin, row.y, piece.c_str(), static_cast<int>(piece.size()));
    if (row.markFrom >= row.markTo) continue;
    // The marked part is drawn a second time over the plain row. Columns index the text directly
    // because shown() gives one character per byte: a mark from 3 to 8 draws five characters
    // starting at piece + 3.
    const RECT mark{model_.x(row.markFrom), row.y, model_.x(row.markTo), row.y + height};
    FillRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOutW(dc, mark.left, row.y, piece.c_str() + row.markFrom,
             static_cast<int>(row.markTo - row.markFrom));
    // Back to the plain colour, or the next row would be drawn in the highlight's.
    SetTextColor(dc, text);
  }
  SelectObject(dc, oldFont);
  EndPaint(hwnd_, &ps);
}

void JournalPane::selectAll() {
  apply(model_.selectAll());
}

bool JournalPane::find(std::string_view needle, bool backwards) {
  // An empty result means not found: nothing is applied, so the view and the selection are left as
  // they are.
  const auto change = model_.find(needle, backwards);
  if (change) apply(*change);
  return change.has_value();
}

void JournalPane::scrolled(int request) {
  if (request == SB_THUMBTRACK || request == SB_THUMBPOSITION) {
    // The message itself carries only 16 bits of position, too few for a roll of more than 65535
    // rows, so the full one is asked of the bar. The last position undoes the sum in
    // syncScrollBar(): with nMax 99 and a page of 10 it is 90.
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_TRACKPOS | SIF_RANGE | SIF_PAGE;
    GetScrollInfo(hwnd_, SB_VERT, &info);
    return apply(model_.thumb(info.nTrackPos, info.nMax - static_cast<int>(info.nPage) + 1));
  }
  // Requests without a row in the table, such as SB_ENDSCROLL, do nothing.
  for (const ScrollStep& s : kScrollSteps) {
    if (s.request == request) return apply(model_.step(s.step));
  }
}

void JournalPane::key(WPARAM key) {
  // The high bit means the key is down, which makes the short negative.
  const bool control = GetKeyState(VK_CONTROL) < 0;
  if (control && key == 'C') {
    // Without a selection the clipboard keeps what it had.
    if (hasSelection()) copyToClipboard(hwnd_, selectedText());
    return;
  }
  if (control && key == 'A') return selectAll();
  for (const ScrollStep& s : kScrollSteps) {
    // Home and End need Ctrl; the arrows and page keys work with or without it.
    if (s.key == key && (control || !s.withControl)) return apply(model_.step(s.step));
  }
}

LRESULT JournalPane::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // every pixel is painted in WM_PAINT
    case WM_SIZE:
      resized();
      return 0;
    case WM_TIMER:
      if (wp == kScrollBarTimer) {
        // Windows timers repeat, so it is stopped after one tick; the next append() starts it
        // again.
        KillTimer(hwnd_, kScrollBarTimer);
        syncScrollBar();
      }
      return 0;
    case WM_VSCROLL:
      scrolled(LOWORD(wp));
      return 0;
    // Turning the wheel up gives a positive delta but must move towards earlier rows, hence the
    // minus: a delta of 120 scrolls by -3.
    case WM_MOUSEWHEEL:
      // Three rows a notch, as the system's own lists scroll.
      apply(model_.scrollBy(-3 * (GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA)));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd_);
      // Keeps the moves coming when the pointer leaves the pane, so a drag can go past its edges.
      // Coordinates may then be negative, which the signed GET_X_LPARAM and GET_Y_LPARAM preserve.
      SetCapture(hwnd_);
      apply(model_.press(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), (wp & MK_SHIFT) != 0));
      return 0;
    case WM_MOUSEMOVE:
      // Holding the capture is what tells a drag from a pointer merely passing over.
      if (GetCapture() == hwnd_) apply(model_.drag(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd_) ReleaseCapture();
      return 0;
    case WM_LBUTTONDBLCLK:
      apply(model_.doubleClick(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
      return 0;
    case WM_KEYDOWN:
      key(wp);
      return 0;
    // The window's loop uses IsDialogMessageW(), which would otherwise take the arrows to move the
    // focus. Tab is not claimed, so it still leaves the pane.
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    // The default handling also turns a right click into WM_CONTEXTMENU and passes it up to the
    // parent.
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

}  // namespace krv
