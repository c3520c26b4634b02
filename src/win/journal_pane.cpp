#include "win/journal_pane.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/windows/utf16.h"
#include "platform/windows1252.h"

namespace krv {

namespace {

constexpr const wchar_t* kPaneClass = L"KrvJournalPane";
constexpr int kMargin = 4;
constexpr UINT_PTR kScrollBarTimer = 1;
constexpr UINT kLinesPosted = WM_APP + 1;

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

void copyToClipboard(HWND owner, std::string_view utf8) {
  std::wstring text;
  for (const wchar_t c : widen(utf8)) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

std::unique_ptr<JournalPane> JournalPane::create(HWND parent, int id, HFONT font) {
  static const ATOM registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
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
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane.get()));
  pane->append("Simulador KRV");
  pane->resized();
  return pane;
}

JournalPane::~JournalPane() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void JournalPane::post(std::string_view line) {
  bool first = false;
  HWND to = nullptr;
  {
    std::lock_guard guard(postedMutex_);
    first = posted_.empty();
    posted_.emplace_back(line);
    to = postTo_;
  }
  if (first && to != nullptr) PostMessageW(to, kLinesPosted, 0, 0);
}

void JournalPane::takePosted() {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(postedMutex_);
    lines.swap(posted_);
  }
  // A screenful at a time, each painted at once: however fast lines come,
  // every one is on screen at least once.
  const std::span<const std::string> all(lines);
  const auto rows = static_cast<std::size_t>(visibleRows());
  for (std::size_t at = 0; at < all.size(); at += rows) {
    append(all.subspan(at, std::min(rows, all.size() - at)));
    UpdateWindow(hwnd_);
  }
}

JournalPane::JournalPane(HWND hwnd, HFONT font) : hwnd_(hwnd), font_(font), postTo_(hwnd) {
  measureFont();
}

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
  lineHeight_ = std::max<int>(1, metrics.tmHeight);
  charWidth_ = std::max<int>(1, metrics.tmAveCharWidth);
}

LRESULT CALLBACK JournalPane::procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* pane = reinterpret_cast<JournalPane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (pane == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    std::lock_guard guard(pane->postedMutex_);
    pane->postTo_ = nullptr;
    pane->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return pane->handle(msg, wp, lp);
}

int JournalPane::visibleRows() const {
  return std::max(1, height_ / lineHeight_);
}

std::uint64_t JournalPane::bottomTop() const {
  const std::uint64_t total = roll_.totalRows();
  const auto rows = static_cast<std::uint64_t>(visibleRows());
  return total > rows ? total - rows : 0;
}

void JournalPane::syncScrollBar() {
  scrollBarDue_ = false;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  const std::uint64_t total = roll_.totalRows();
  info.nMax = static_cast<int>(std::min<std::uint64_t>(total ? total - 1 : 0, INT_MAX));
  info.nPage = static_cast<UINT>(visibleRows());
  info.nPos = static_cast<int>(std::min<std::uint64_t>(top_, INT_MAX));
  SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
}

void JournalPane::scrollTo(std::uint64_t top) {
  const std::int64_t delta = static_cast<std::int64_t>(top) - static_cast<std::int64_t>(top_);
  top_ = top;
  if (delta == 0) return;
  if (std::abs(delta) < visibleRows()) {
    // The rows already drawn move; only the uncovered ones are painted.
    ScrollWindowEx(hwnd_, 0, static_cast<int>(-delta) * lineHeight_, nullptr, nullptr, nullptr,
                   nullptr, SW_INVALIDATE);
  } else {
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
}

void JournalPane::append(std::string_view line) {
  const std::string one(line);
  append(std::span<const std::string>(&one, 1));
}

void JournalPane::append(std::span<const std::string> lines) {
  if (lines.empty()) return;
  const std::uint64_t firstRow = roll_.totalRows();
  for (const std::string& line : lines) roll_.append(line);
  // One scroll for the whole batch: the pixels already drawn move once.
  if (follow_) scrollTo(bottomTop());
  const std::int64_t y =
      (static_cast<std::int64_t>(firstRow) - static_cast<std::int64_t>(top_)) * lineHeight_;
  if (y < height_) {
    RECT rows{};
    GetClientRect(hwnd_, &rows);
    rows.top = static_cast<LONG>(std::max<std::int64_t>(0, y));
    InvalidateRect(hwnd_, &rows, FALSE);
  }
  // Moving the scroll bar costs more than painting a row, and lines come
  // every few dozen microseconds: it follows at a human pace.
  if (!scrollBarDue_) {
    scrollBarDue_ = true;
    SetTimer(hwnd_, kScrollBarTimer, 50, nullptr);
  }
}

void JournalPane::resized() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  height_ = client.bottom;
  roll_.setColumns((client.right - 2 * kMargin) / charWidth_);
  top_ = follow_ ? bottomTop() : std::min(top_, bottomTop());
  syncScrollBar();
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void JournalPane::paint() {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd_, &ps);
  const RECT area = ps.rcPaint;
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  const HGDIOBJ oldFont = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  SetTextColor(dc, text);
  const Spot selFrom = std::min(anchor_, cursor_);
  const Spot selTo = std::max(anchor_, cursor_);
  const int firstRow = area.top / lineHeight_;
  const int lastRow = (area.bottom - 1) / lineHeight_;
  for (int r = firstRow; r <= lastRow; ++r) {
    const std::uint64_t rowNo = top_ + static_cast<std::uint64_t>(r);
    if (rowNo >= roll_.totalRows()) break;
    const JournalRoll::Row row = roll_.row(rowNo);
    const int y = r * lineHeight_;
    const std::wstring piece = shown(row.bytes);
    TextOutW(dc, kMargin, y, piece.c_str(), static_cast<int>(piece.size()));
    if (!hasSelection() || row.line < selFrom.line || row.line > selTo.line) continue;
    // The selected columns of this row, painted over in the highlight.
    const std::size_t rowTo = row.column + row.bytes.size();
    const std::size_t a =
        row.line == selFrom.line ? std::max(row.column, selFrom.column) : row.column;
    const std::size_t b = row.line == selTo.line ? std::min(rowTo, selTo.column) : rowTo;
    if (a >= b) continue;
    const int x = kMargin + static_cast<int>(a - row.column) * charWidth_;
    const RECT mark{x, y, x + static_cast<int>(b - a) * charWidth_, y + lineHeight_};
    FillRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOutW(dc, x, y, piece.c_str() + (a - row.column), static_cast<int>(b - a));
    SetTextColor(dc, text);
  }
  SelectObject(dc, oldFont);
  EndPaint(hwnd_, &ps);
}

JournalPane::Spot JournalPane::spotAt(int x, int y) const {
  const std::uint64_t row = top_ + static_cast<std::uint64_t>(std::max(0, y) / lineHeight_);
  // Between two characters: the nearer edge of the one under the mouse.
  return roll_.spotAt(std::min(row, roll_.totalRows() - 1),
                      (x - kMargin + charWidth_ / 2) / charWidth_);
}

void JournalPane::select(Spot from, Spot to) {
  anchor_ = from;
  cursor_ = to;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void JournalPane::selectAll() {
  select({}, roll_.end());
}

std::string JournalPane::selectedText() const {
  return roll_.text(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

bool JournalPane::find(std::string_view needle, bool backwards) {
  Spot from;
  if (hasSelection()) {
    from = backwards ? std::min(anchor_, cursor_) : std::max(anchor_, cursor_);
  } else if (backwards) {
    from = roll_.end();
  } else {
    from = roll_.spotAt(top_, 0);
  }
  const auto hit = roll_.find(utf8ToWindows1252(needle), from, backwards);
  if (!hit) return false;
  select(hit->first, hit->second);
  reveal(hit->first);
  return true;
}

void JournalPane::reveal(Spot spot) {
  const std::uint64_t row = roll_.rowOf(spot);
  const auto rows = static_cast<std::uint64_t>(visibleRows());
  if (row >= top_ && row < top_ + rows) return;
  // The found row a third of the way down, so what led to it shows too.
  const std::uint64_t top = std::min(bottomTop(), row > rows / 3 ? row - rows / 3 : 0);
  follow_ = top == bottomTop();
  scrollTo(top);
  syncScrollBar();
}

void JournalPane::scrolled(int request) {
  const auto page = static_cast<std::int64_t>(visibleRows());
  auto top = static_cast<std::int64_t>(top_);
  switch (request) {
    case SB_LINEUP:
      --top;
      break;
    case SB_LINEDOWN:
      ++top;
      break;
    case SB_PAGEUP:
      top -= page;
      break;
    case SB_PAGEDOWN:
      top += page;
      break;
    case SB_TOP:
      top = 0;
      break;
    case SB_BOTTOM:
      top = static_cast<std::int64_t>(bottomTop());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(hwnd_, SB_VERT, &info);
      top = info.nTrackPos;
      break;
    }
    default:
      return;
  }
  top = std::clamp<std::int64_t>(top, 0, static_cast<std::int64_t>(bottomTop()));
  follow_ = static_cast<std::uint64_t>(top) == bottomTop();
  scrollTo(static_cast<std::uint64_t>(top));
  syncScrollBar();
}

LRESULT JournalPane::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      paint();
      return 0;
    case kLinesPosted:
      takePosted();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // every pixel is painted in WM_PAINT
    case WM_SIZE:
      resized();
      return 0;
    case WM_TIMER:
      if (wp == kScrollBarTimer) {
        KillTimer(hwnd_, kScrollBarTimer);
        syncScrollBar();
      }
      return 0;
    case WM_VSCROLL:
      scrolled(LOWORD(wp));
      return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
      for (int i = 0; i < std::abs(notches) * 3; ++i)
        scrolled(notches > 0 ? SB_LINEUP : SB_LINEDOWN);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd_);
      SetCapture(hwnd_);
      const Spot spot = spotAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      // Shift extends the selection, as in any text.
      select((wp & MK_SHIFT) ? anchor_ : spot, spot);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (GetCapture() == hwnd_) {
        const int y = GET_Y_LPARAM(lp);
        // Dragging past the top or bottom edge scrolls a row at a time.
        if (y < 0) scrolled(SB_LINEUP);
        if (y >= height_) scrolled(SB_LINEDOWN);
        select(anchor_, spotAt(GET_X_LPARAM(lp), y));
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd_) ReleaseCapture();
      return 0;
    case WM_LBUTTONDBLCLK: {
      // The whole line: what a tester copies most, an amount with its label.
      const Spot spot = spotAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      select({spot.line, 0}, {spot.line, roll_.line(spot.line).size()});
      return 0;
    }
    case WM_KEYDOWN: {
      const bool control = GetKeyState(VK_CONTROL) < 0;
      if (control && wp == 'C') {
        if (hasSelection()) copyToClipboard(hwnd_, selectedText());
      } else if (control && wp == 'A') {
        selectAll();
      } else if (wp == VK_PRIOR || wp == VK_NEXT || wp == VK_UP || wp == VK_DOWN) {
        scrolled(wp == VK_PRIOR  ? SB_PAGEUP
                 : wp == VK_NEXT ? SB_PAGEDOWN
                 : wp == VK_UP   ? SB_LINEUP
                                 : SB_LINEDOWN);
      } else if (control && (wp == VK_HOME || wp == VK_END)) {
        scrolled(wp == VK_HOME ? SB_TOP : SB_BOTTOM);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

}  // namespace krv
