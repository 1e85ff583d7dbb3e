#pragma once
// windows.h and the common controls, included the same way by every file of this platform.
// UNICODE and _WIN32_WINNT come from the build (orven_win32's compile definitions).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the common controls header needs its types.
#include <commctrl.h>

namespace orven::platform::win32 {

// Registers `windowClass` unless a class of that name exists already in its module: every
// window system (tests make several) asks again.
inline void registerClassOnce(WNDCLASSEXW windowClass) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(windowClass.hInstance, windowClass.lpszClassName, &existing)) {
    return;
  }
  windowClass.cbSize = sizeof(windowClass);
  RegisterClassExW(&windowClass);
}

}  // namespace orven::platform::win32
