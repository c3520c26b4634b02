#include "view/window_layout.h"

#include <algorithm>

namespace krv {

namespace {

// One side: the length kept when it fits, else the room (not below
// `least`), and the start moved in so that the far end is inside too; the
// near end wins where neither fits.
void fit(int wantedStart, int wantedLength, int roomStart, int roomLength, int least, int& start,
         int& length) {
  length = std::max(std::min(wantedLength, roomLength), std::min(least, wantedLength));
  start = std::min(wantedStart, roomStart + roomLength - length);
  start = std::max(start, roomStart);
}

}  // namespace

ScreenRect placeWindow(const ScreenRect& wanted, const ScreenRect& workArea, int leastWidth,
                       int leastHeight) {
  ScreenRect placed;
  fit(wanted.left, wanted.width, workArea.left, workArea.width, leastWidth, placed.left,
      placed.width);
  fit(wanted.top, wanted.height, workArea.top, workArea.height, leastHeight, placed.top,
      placed.height);
  return placed;
}

}  // namespace krv
