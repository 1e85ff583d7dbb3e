#pragma once
// Reading what a window handle shows, for the Win32 platform tests.

#include <string>
#include <string_view>
#include <vector>

#include "platform/ControlTable.h"
#include "platform/win32/Text.h"
#include "platform/win32/WinApi.h"

namespace orven::test::win32 {

inline std::wstring windowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::wstring className(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The window's rectangle in the client coordinates of its parent.
inline platform::Geometry placement(HWND hwnd) {
  RECT rect;
  GetWindowRect(hwnd, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

inline LONG_PTR style(HWND hwnd) {
  return GetWindowLongPtrW(hwnd, GWL_STYLE);
}

inline std::wstring wide(std::string_view utf8) {
  return platform::win32::widen(utf8);
}

// The colour of one pixel of the window, frame included, after pending paints are done.
inline COLORREF pixelAt(HWND hwnd, int x, int y) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ERASE);
  HDC dc = GetWindowDC(hwnd);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return colour;
}

// A key pressed and released on the keyboard, Shift held around it when `shift`: input of the
// system, which reaches the focused window of the active one through the message loop.
inline void pressKey(WORD key, bool shift = false) {
  std::vector<INPUT> inputs;
  const auto add = [&inputs](WORD k, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = k;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  if (shift) {
    add(VK_SHIFT, 0);
  }
  add(key, 0);
  add(key, KEYEVENTF_KEYUP);
  if (shift) {
    add(VK_SHIFT, KEYEVENTF_KEYUP);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Keys pressed in order and released in reverse: {VK_CONTROL, 'C'} is Ctrl+C.
inline void pressKeys(const std::vector<WORD>& keys) {
  std::vector<INPUT> inputs;
  const auto add = [&inputs](WORD k, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = k;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  for (WORD key : keys) {
    add(key, 0);
  }
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    add(*key, KEYEVENTF_KEYUP);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A click of the mouse (`right`: its right button) at `at`, in the client coordinates of
// `hwnd`: the pointer moved there and the button pressed and released, as input of the system.
inline void clickAt(HWND hwnd, POINT at, bool right = false) {
  ClientToScreen(hwnd, &at);
  SetCursorPos(at.x, at.y);
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_MOUSE;
  inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace orven::test::win32
