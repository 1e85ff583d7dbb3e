#pragma once
// Contract of a plot window: a resizable second window whose client area the core paints
// whole, through a few drawing calls, each time the platform asks for a paint. The platform
// draws what it is told (QPainter on Qt, GDI on Win32) and forwards clicks, typed keys and the
// close box; it knows nothing of what the picture means.

#include <functional>
#include <span>
#include <string_view>

#include "platform/ControlTable.h"

namespace orven::platform {

// Client-area pixels, origin at the top-left corner, y growing downwards.
struct PlotPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

struct PlotRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(PlotPoint p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  friend bool operator==(const PlotRect&, const PlotRect&) = default;
};

struct PlotSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PlotSize&, const PlotSize&) = default;
};

// The drawing calls of one paint. Drawing is opaque, without antialiasing, clipped to the
// client area; later calls draw over earlier ones. Valid only inside the paint handler.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // The client area's size at this paint.
  virtual PlotSize size() const = 0;
  // Fills `rect` with `colour`; an empty rectangle fills nothing.
  virtual void fillRect(const PlotRect& rect, Colour colour) = 0;
  // Straight segments joining `points` in order, one pixel wide, both end points drawn; a
  // single point draws that pixel, none draws nothing.
  virtual void drawPolyline(std::span<const PlotPoint> points, Colour colour) = 0;
  // One line of text (UTF-8) in the system's default GUI font, its bounding box's top-left
  // corner at `at`, on a transparent background.
  virtual void drawText(PlotPoint at, std::string_view text, Colour colour) = 0;
  // The size `text` takes in that font.
  virtual PlotSize textSize(std::string_view text) const = 0;
  // Whether this paint shows anything of `area`: what is drawn wholly outside the parts a paint
  // shows may be left out. A paint asked for by update(), or by the platform, shows it all.
  virtual bool shows(const PlotRect& area) const {
    (void)area;
    return true;
  }
};

struct PlotWindowLayout {
  std::string_view caption;  // UTF-8
  PlotSize client;           // the client area's size when first shown
  PlotSize minimumClient;    // the user cannot make the client area smaller than this
};

// A top-level window owned by the main window: shown in front of it, closed with it, never
// keeping the program running by itself. It has a frame the user can resize, a close box, a
// minimise and a maximise box. Its events keep the control contract (platform/Controls.h): one
// at a time on the user-interface thread, never while another handler runs, never from inside
// a call the core makes on it.
class PlotWindow {
 public:
  virtual ~PlotWindow() = default;
  // Shows the window, or when shown already brings it to the front and activates it. The first
  // show places it by platform/WindowPlacement.h: wholly on the screen, beside the owner.
  virtual void show() = 0;
  // Hides the window as its close box does, raising no event.
  virtual void hide() = 0;
  virtual bool isShown() const = 0;
  // Asks for a paint of the whole client area soon; requests made before it comes make one
  // paint. A hidden or minimised window is not painted.
  virtual void update() = 0;
  // Asks for a paint soon that shows at least `area`, and may show more; the core paints the
  // whole client area as for update(), and the platform keeps the rest as it was. Requests made
  // before it comes make one paint.
  virtual void updateArea(const PlotRect& area) {
    (void)area;
    update();
  }
  // Raised to paint the whole client area: after update(), when the window is shown, resized
  // or uncovered.
  virtual void onPaint(std::function<void(Canvas& canvas)> handler) = 0;
  // A click of the left mouse button in the client area, at its point.
  virtual void onClicked(std::function<void(PlotPoint at)> handler) = 0;
  // A character typed while the window is active (U+001B for Esc).
  virtual void onCharacter(std::function<void(char32_t character)> handler) = 0;
  // The mouse wheel turned over the client area by `notches` whole notches: positive away
  // from the user (towards what lies above), negative towards the user. Turns of less than a
  // notch add up until they make one.
  virtual void onWheel(std::function<void(int notches)> handler) = 0;
  // The user closed the window (close box, Alt+F4): it is hidden, not destroyed.
  virtual void onClosed(std::function<void()> handler) = 0;
};

}  // namespace orven::platform
