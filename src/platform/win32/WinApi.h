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

// The window procedure of a window whose object is passed as CreateWindowExW's last argument:
// the object is kept in GWLP_USERDATA from WM_NCCREATE, given its handle (`Owner::m_hwnd`), and
// forgotten at WM_NCDESTROY; every other message goes to `Owner::handleMessage`. An owner
// that keeps both private befriends this template.
template <typename Owner>
LRESULT CALLBACK ownerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->m_hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Owner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->m_hwnd = nullptr;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->handleMessage(message, wParam, lParam);
}

}  // namespace orven::platform::win32
