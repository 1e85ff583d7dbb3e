/*
 * Owns a message-only window and passes its timer and application messages to the handler, from
 * whichever loop dispatches them on the creating thread. If creation fails, the object remains
 * usable but post() returns false.
 */
#include "platform/win32/MessageWindow.h"

#include <utility>

namespace orven::platform::win32 {
namespace {

constexpr wchar_t kClassName[] = L"OrvenM42Messages";

void registerClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  registerClassOnce(windowClass);
}

}  // namespace

MessageWindow::MessageWindow(Handler handler) : m_handler(std::move(handler)) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  registerClass(instance);
  m_hwnd =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (m_hwnd != nullptr) {
    // The address is stored before the procedure that reads it is installed; messages sent during
    // creation go to DefWindowProcW.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure));
  }
}

MessageWindow::~MessageWindow() {
  if (m_hwnd != nullptr) {
    // Cleared first, so that messages sent while the window is being destroyed no longer reach the
    // handler.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hwnd);
  }
}

bool MessageWindow::post(UINT message, WPARAM wParam, LPARAM lParam) const {
  return m_hwnd != nullptr && PostMessageW(m_hwnd, message, wParam, lParam) != FALSE;
}

LRESULT CALLBACK MessageWindow::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  const bool forwarded = message == WM_TIMER || (message >= WM_APP && message <= 0xBFFF);
  if (self != nullptr && forwarded && self->m_handler) {
    self->m_handler(message, wParam, lParam);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace orven::platform::win32
