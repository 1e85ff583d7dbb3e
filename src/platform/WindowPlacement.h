#pragma once
// Where a second window opens: wholly on the screen, beside its main window where there is
// room. Portable; the platforms give the screen's and the windows' geometry in their own
// screen pixels and move the window to the rectangle this gives.

namespace orven::platform {

// A rectangle in screen pixels, y growing downwards.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool contains(const ScreenRect& r) const {
    return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
  }
  bool overlaps(const ScreenRect& r) const {
    return r.x < right() && x < r.right() && r.y < bottom() && y < r.bottom();
  }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The room left between the two windows.
inline constexpr int kWindowGap = 8;

// A window's outer size (frame included).
struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The outer rectangle of a window of outer size `size`, which the user may shrink to `minimum`,
// opening beside `owner` (its outer rectangle) on a screen whose usable area is `workArea`: to
// the right of the owner, else to its left, else below, else above, in line with the owner's
// top (or left) edge, on the first side where it fits whole; else on the first where it fits
// shrunk, no smaller than `minimum`; where none has room even for that, on the side with the
// most room, against the screen's edge. Larger than the work area, it shrinks to it. The result
// always lies inside `workArea`.
ScreenRect placeBeside(const ScreenRect& owner, ScreenSize size, ScreenSize minimum,
                       const ScreenRect& workArea);

}  // namespace orven::platform
