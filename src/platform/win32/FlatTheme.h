#pragma once
// The flat control theme: push buttons, check boxes, edit boxes and drop-down lists drawn
// without 3-D edges, framed by one pixel in the theme's colour. Until it is switched on the
// controls keep the system's drawing.

#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

struct FlatTheme {
  bool on = false;
  COLORREF frame = 0;
};

// Push buttons are owner-drawn: with the theme off as a classic push button, with it on flat.
void drawPushButton(const DRAWITEMSTRUCT& item, const FlatTheme& theme);

// The rest keep their window procedure and are subclassed; each function installs the drawing
// of one kind on `control`. The theme is read at every paint, so switching it on only needs a
// repaint.
void themeCheckBox(HWND control, const FlatTheme& theme);
// An edit box's frame is one pixel with the theme on: switching the theme on must make the box
// compute its frame again (SWP_FRAMECHANGED).
void themeEditBox(HWND control, const FlatTheme& theme);
void themeDropDownList(HWND control, const FlatTheme& theme);

}  // namespace orven::platform::win32
