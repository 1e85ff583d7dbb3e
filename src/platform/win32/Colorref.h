#pragma once
// The one place where colours cross from the core to GDI, whose COLORREF holds red in the low
// byte, then green, then blue.

#include "platform/ControlTable.h"
#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

inline COLORREF toColorref(Colour colour) {
  return RGB(colour.red, colour.green, colour.blue);
}

}  // namespace orven::platform::win32
