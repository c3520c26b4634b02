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
