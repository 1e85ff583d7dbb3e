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
// Where a check box's caption has a run of blanks with another control lying on it, as the
// interval box lies on "Every      seconds  ==>": x in the box's client coordinates.
struct CaptionGap {
  int coverRight = 0;  // the covering control's right edge (exclusive); 0: no cover
  int limit = 0;       // where the caption must stop
};
// With the theme on, the words before the longest run of blanks are drawn as a caption is, and
// those after it one blank right of the cover (closer where they would not fit before the
// limit), whatever the font's widths, so that neither hides the other.
void themeCheckBox(HWND control, const FlatTheme& theme, const CaptionGap& gap);
// An edit box's frame is one pixel with the theme on: switching the theme on must make the box
// compute its frame again (SWP_FRAMECHANGED).
void themeEditBox(HWND control, const FlatTheme& theme);
void themeDropDownList(HWND control, const FlatTheme& theme);

}  // namespace orven::platform::win32
