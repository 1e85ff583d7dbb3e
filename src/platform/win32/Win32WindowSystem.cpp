#include "platform/win32/Win32WindowSystem.h"

#include <algorithm>

#include "platform/win32/Colorref.h"
#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32PlotWindow.h"
#include "platform/win32/Win32Window.h"

namespace orven::platform::win32 {
namespace {

HICON loadIcon(HINSTANCE instance, int id, int size) {
  if (id == 0) {
    return nullptr;
  }
  // Loaded without LR_SHARED, so the icon belongs to the caller, and the destructor has to destroy
  // it. A missing resource gives null, as id 0 does.
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

Win32WindowSystem::Win32WindowSystem(HINSTANCE instance, int iconId)
    : m_instance(instance), m_font(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) {
  m_icon = loadIcon(instance, iconId, GetSystemMetrics(SM_CXICON));
  m_smallIcon = loadIcon(instance, iconId, GetSystemMetrics(SM_CXSMICON));
  Win32Window::registerClass(instance, m_icon, m_smallIcon);
  Win32Shape::registerClass(instance);
  Win32PlotWindow::registerClass(instance, m_icon, m_smallIcon);
}

// The font is a stock object and needs no deletion.
Win32WindowSystem::~Win32WindowSystem() {
  for (HICON icon : {m_icon, m_smallIcon}) {
    if (icon != nullptr) {
      DestroyIcon(icon);
    }
  }
}

Size Win32WindowSystem::screenSize() const {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void Win32WindowSystem::enableFlatTheme(Colour frame) {
  m_theme.on = true;
  m_theme.frame = toColorref(frame);
  for (Win32Window* window : m_windows) {
    window->themeChanged();
    RedrawWindow(window->handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

std::unique_ptr<Window> Win32WindowSystem::createWindow(const WindowLayout& spec) {
  return std::make_unique<Win32Window>(*this, spec);
}

int Win32WindowSystem::run() {
  // The quit message is posted when the last window goes, so with none open the loop could wait
  // forever.
  if (m_windows.empty()) {
    return 0;
  }
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    processMessage(message);
  }
  return 0;
}

void Win32WindowSystem::processMessage(const MSG& message) {
  if (message.message == WM_KEYDOWN && message.hwnd != nullptr) {
    if (Win32Window* window = windowOf(message.hwnd)) {
      if (message.wParam == VK_ESCAPE && window->escapePressed()) {
        // Returning before TranslateMessage also means that no WM_CHAR follows for the key.
        return;
      }
      // Ctrl+Tab does not move between the controls, as in Qt. (Alt+Tab is a WM_SYSKEYDOWN.)
      if (message.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0) {
        // GetKeyState sets the top bit while a key is down, which makes the value negative.
        window->tabPressed(GetKeyState(VK_SHIFT) < 0);
        return;
      }
    }
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

Win32Window* Win32WindowSystem::windowOf(HWND hwnd) const {
  // The label editor is a child of the list; an open drop-down list keeps the focus on its
  // combo box, and its list is owned by it: all lead to the top-level window.
  HWND top = GetAncestor(hwnd, GA_ROOTOWNER);
  const auto window = std::find_if(m_windows.begin(), m_windows.end(),
                                   [top](Win32Window* w) { return w->handle() == top; });
  return window == m_windows.end() ? nullptr : *window;
}

void Win32WindowSystem::windowCreated(Win32Window& window) {
  m_windows.push_back(&window);
}

void Win32WindowSystem::windowDestroyed(Win32Window& window) {
  std::erase(m_windows, &window);
  if (m_windows.empty()) {
    PostQuitMessage(0);
  }
}

}  // namespace orven::platform::win32
