#include "platform/WindowPlacement.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace orven::platform {

namespace {

int clampInto(int start, int length, int areaStart, int areaLength) {
  return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

ScreenRect placeBeside(const ScreenRect& owner, ScreenSize size, ScreenSize minimum,
                       const ScreenRect& workArea) {
  const int w = std::clamp(size.width, 0, workArea.width);
  const int h = std::clamp(size.height, 0, workArea.height);
  const int minimumW = std::min(minimum.width, w);
  const int minimumH = std::min(minimum.height, h);

  // The room each side leaves, right, left, below, above; and the window there, at most that
  // large, its top (beside) or left edge (below, above) in line with the owner's, on screen.
  const std::array<int, 4> room{
      workArea.right() - owner.right() - kWindowGap, owner.x - kWindowGap - workArea.x,
      workArea.bottom() - owner.bottom() - kWindowGap, owner.y - kWindowGap - workArea.y};
  const auto sideWindow = [&](std::size_t side) {
    const bool beside = side < 2;
    const int width = beside ? std::clamp(room[side], 0, w) : w;
    const int height = beside ? h : std::clamp(room[side], 0, h);
    const int alongY = clampInto(owner.y, height, workArea.y, workArea.height);
    const int alongX = clampInto(owner.x, width, workArea.x, workArea.width);
    switch (side) {
      case 0:
        return ScreenRect{owner.right() + kWindowGap, alongY, width, height};
      case 1:
        return ScreenRect{owner.x - kWindowGap - width, alongY, width, height};
      case 2:
        return ScreenRect{alongX, owner.bottom() + kWindowGap, width, height};
      default:
        return ScreenRect{alongX, owner.y - kWindowGap - height, width, height};
    }
  };
  const auto needed = [&](std::size_t side, bool whole) {
    return side < 2 ? (whole ? w : minimumW) : (whole ? h : minimumH);
  };
  for (const bool whole : {true, false}) {
    for (std::size_t side = 0; side < room.size(); ++side) {
      if (room[side] >= needed(side, whole)) {
        return sideWindow(side);
      }
    }
  }
  // No side has room even for the smallest window: whole, against the screen's edge on the
  // side that leaves most of it uncovered.
  std::size_t most = 0;
  for (std::size_t side = 1; side < room.size(); ++side) {
    if (room[side] - needed(side, true) > room[most] - needed(most, true)) {
      most = side;
    }
  }
  ScreenRect placed = sideWindow(most);
  placed.width = w;
  placed.height = h;
  if (most == 1) {
    placed.x = owner.x - kWindowGap - w;
  } else if (most == 3) {
    placed.y = owner.y - kWindowGap - h;
  }
  placed.x = clampInto(placed.x, w, workArea.x, workArea.width);
  placed.y = clampInto(placed.y, h, workArea.y, workArea.height);
  return placed;
}

}  // namespace orven::platform
