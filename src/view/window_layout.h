#pragma once

namespace krv {

// The window's geometry, the same for every window: the designed place and
// sizes, in pixels at 96 dots per inch (a window scales them to its
// monitor), the status area's rows, and where the window opens on a screen
// that may not hold it.
namespace window_layout {

// The designed frame's top left corner on the screen.
inline constexpr int kLeft = 200;
inline constexpr int kTop = 117;
// The designed client area above the status area: the pane 382 x 527 over
// the button strip, 41 high.
inline constexpr int kWidth = 382;
inline constexpr int kPaneHeight = 527;
inline constexpr int kStripHeight = 41;
// The status area under the strip: the port, the fiscal memory, the armed
// faults and the last thing done, a row each, every row the whole width,
// so that none of their texts is cut at the designed size.
inline constexpr int kStatusRows = 4;
inline constexpr int kStatusRowHeight = 15;
inline constexpr int kStatusPadding = 3;  // above the first row and below the last
inline constexpr int kStatusHeight = kStatusRows * kStatusRowHeight + 2 * kStatusPadding;
inline constexpr int kStatusMargin = 8;  // left and right of the rows
// The room a status row has for its text at the designed width.
inline constexpr int kStatusTextWidth = kWidth - 2 * kStatusMargin;
// The designed client area, status area included.
inline constexpr int kHeight = kPaneHeight + kStripHeight + kStatusHeight;

// The button strip's controls in their tab order: each one's name (for
// tests and the page), its word (text/window_words.h) and its designed
// place in the strip, which keeps it at the strip's right end as the
// window grows; and the room its label has.
enum class StripControl { createPair, installPort, save, debug };
struct StripPlace {
  StripControl control;
  const char* name;
  const char* word;
  int left, top, width, height;
  int textRoom;  // a button's edges, or a check box's square and gap, left out
};
inline constexpr StripPlace kStrip[] = {
    {StripControl::createPair, "creaport", "createPair", 208, 8, 73, 25, 73 - 6},
    {StripControl::installPort, "instalaport", "installPort", 288, 8, 89, 25, 89 - 6},
    {StripControl::save, "Guardar", "save", 80, 8, 57, 25, 57 - 6},
    {StripControl::debug, "debugBox", "debug", 144, 8, 49, 17, 49 - 17},
};
// The strip's last control ends here.
inline constexpr int kStripEnd = 288 + 89;

// The window's face, and the one size rule for a label wider than its
// room where the system's face is wider than the designed one: a pixel
// smaller at a time, down to the smallest, never clipped before that.
inline constexpr int kFacePixels = 11;
// The paper's fixed-pitch face is as high.
inline constexpr int kPaperPixels = 11;
inline constexpr int kSmallestLabelPixels = 9;

// The reading paces: the status area and the window's queue (a wake the
// system dropped costs no more than this), and the "Memoria fiscal" view.
inline constexpr int kStatusRefreshMs = 250;
inline constexpr int kMemoryRefreshMs = 500;

// The journal pane's menu, before its faults submenu (faultChoices() and
// "Quitar fallas"): each item's action, name, word, the keys that do it
// as the menu shows them, and whether a line comes before it.
enum class MenuAction { copySelection, copyJournal, find, saveJournal, fiscalMemory };
struct MenuEntry {
  MenuAction action;
  const char* name;
  const char* word;
  const char* keys;
  bool lineBefore;
};
inline constexpr MenuEntry kJournalMenu[] = {
    {MenuAction::copySelection, "copySelection", "copySelection", "Ctrl+C", false},
    {MenuAction::copyJournal, "copyJournal", "copyJournal", "", false},
    {MenuAction::find, "find", "find", "Ctrl+F", false},
    {MenuAction::saveJournal, "saveJournal", "saveJournal", "", false},
    {MenuAction::fiscalMemory, "fiscalMemory", "fiscalMemory", "", true},
};

}  // namespace window_layout

// A rectangle on the screen, in pixels.
struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
  bool operator==(const ScreenRect&) const = default;
};

// Where the window opens: the frame `wanted` (the designed place and size,
// scaled) when it lies inside `workArea` (the monitor it opens on, less the
// task bar and any other bar the system keeps free); otherwise moved, and
// shrunk where it is larger, so that the whole frame, strip and status area
// included, is inside. It never shrinks below `leastWidth` x `leastHeight`
// (a window that small still shows its strip and status area whole); a
// work area smaller than that keeps the frame's top left corner on it.
ScreenRect placeWindow(const ScreenRect& wanted, const ScreenRect& workArea, int leastWidth,
                       int leastHeight);

}  // namespace krv
