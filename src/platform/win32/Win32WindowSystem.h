#pragma once
// The window system on Win32: the user-interface thread's windows, the flat control theme,
// the event gate, and the message loop. The message loop hands Esc, Tab and Shift+Tab to the
// window they were pressed in before TranslateMessage and DispatchMessage, so that neither the
// focused control nor an open drop-down list or label editor sees them: the label editor claims
// every key (DLGC_WANTALLKEYS), which IsDialogMessage would respect.

#include <memory>
#include <vector>

#include "platform/Window.h"
#include "platform/win32/EventGate.h"
#include "platform/win32/FlatTheme.h"
#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

class Win32Window;

class Win32WindowSystem final : public WindowSystem {
 public:
  // The common controls must have been initialised (InitCommonControlsEx). The window icon is
  // the resource `iconId` of `instance`, when it has one.
  explicit Win32WindowSystem(HINSTANCE instance, int iconId = 0);
  ~Win32WindowSystem() override;
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  Size screenSize() const override;
  void enableFlatTheme(Colour frame) override;
  std::unique_ptr<Window> createWindow(const WindowLayout& spec) override;
  int run() override;

  // One message of the loop. Public for tests that pump the queue themselves.
  void processMessage(const MSG& message);

  HINSTANCE instance() const { return m_instance; }
  HFONT guiFont() const { return m_font; }
  const FlatTheme& theme() const { return m_theme; }
  EventGate& gate() { return m_gate; }

 private:
  friend class Win32Window;
  void windowCreated(Win32Window& window);
  void windowDestroyed(Win32Window& window);
  // The window of ours that `hwnd` belongs to, or null.
  Win32Window* windowOf(HWND hwnd) const;

  HINSTANCE m_instance;
  HICON m_icon = nullptr;
  HICON m_smallIcon = nullptr;
  HFONT m_font;
  FlatTheme m_theme;
  EventGate m_gate;
  std::vector<Win32Window*> m_windows;  // those whose window handle exists
};

}  // namespace orven::platform::win32
