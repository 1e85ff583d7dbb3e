#pragma once
// The main window on Win32: a fixed-size overlapped window (caption, system menu, minimise box;
// no maximise box, no sizing frame) whose client area holds the controls of its table, in the
// default GUI font, on the button-face colour. It routes the notifications its controls send
// it (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM) and its WM_TIMERs to the control objects, and moves
// the focus between its controls on Tab and Shift+Tab, which the message loop hands it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Window.h"
#include "platform/win32/Win32PortDevice.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32WindowSystem;

class Win32Window final : public Window, public TimerHost {
 public:
  static constexpr wchar_t kClassName[] = L"OrvenM42Window";
  // Registers kClassName once per process; `icon` may be null.
  static void registerClass(HINSTANCE instance, HICON icon, HICON smallIcon);

  Win32Window(Win32WindowSystem& system, const WindowLayout& spec);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  PushButton& addPushButton(const ControlLayout& spec) override;
  EditBox& addEditBox(const ControlLayout& spec) override;
  CheckBox& addCheckBox(const ControlLayout& spec) override;
  DropDownList& addDropDownList(const ControlLayout& spec) override;
  Label& addLabel(const ControlLayout& spec) override;
  Shape& addShape(const ControlLayout& spec) override;
  ReportList& addReportList(const ControlLayout& spec) override;
  Timer& addTimer(const ControlLayout& spec) override;
  SerialDevice& addSerialPort(const ControlLayout& spec) override;

  void moveTo(int x, int y) override;
  void show() override;
  void close() override;
  void onEscape(std::function<void()> handler) override;
  // CF_UNICODETEXT, each line end a CR LF: what Windows programs expect of plain text (a bare
  // LF shows as one long line in some), as Qt on Windows converts it too.
  void setClipboardText(std::string_view text) override;
  // GetSaveFileNameW, owned by this window; no event runs while it is open.
  std::optional<std::string> askSaveFileName(std::string_view title, std::string_view fileName,
                                             SaveMode mode) override;
  // MessageBoxW, owned by this window, started from the message loop once the running handler
  // has returned. Like every owner of a message box, the window takes no input while it is open;
  // its timers, ports and other events go on.
  void showWarning(std::string_view title, std::string_view text) override;
  // GetSaveFileNameW or GetOpenFileNameW, listing JSON files, as askSaveFileName().
  std::optional<std::string> askSettingsFileName(std::string_view title, std::string_view fileName,
                                                 SettingsFileMode mode) override;
  // MessageBoxW with OK and Cancel, Cancel the default, its OK button renamed `confirm` by a
  // CBT hook as the box is activated; no event runs while it is open.
  bool askConfirmation(std::string_view title, std::string_view text,
                       std::string_view confirm) override;
  // As showWarning(), with the information icon.
  void showInformation(std::string_view title, std::string_view text) override;
  std::unique_ptr<PlotWindow> createPlotWindow(const PlotWindowLayout& layout) override;

  // Null once the window has been destroyed.
  HWND handle() const { return m_hwnd; }
  // The flat theme was switched on: each control computes its frame again, then hears of it.
  void themeChanged();
  // The window of the control made from the row named `name`; null when there is none.
  HWND controlHandle(std::string_view name) const;
  // Esc pressed in this window: raises the handler. False when there is none to take the key.
  bool escapePressed();
  // Tab pressed in this window (Shift+Tab: `backward`): the focus moves to the next (previous)
  // control that is shown, enabled and a tab stop, in the order the controls were added, which
  // is their stacking order; the order wraps at both ends. From an open label editor the focus
  // leaves the list, which ends the edit confirmed, as a click on another control does.
  void tabPressed(bool backward);

  UINT_PTR startTimer(Win32Timer& timer, UINT period) override;
  void stopTimer(UINT_PTR id) override;

 private:
  // The file dialog of askSaveFileName() and askSettingsFileName().
  std::optional<std::string> askFileName(std::string_view title, std::string_view fileName,
                                         const wchar_t* filter, const wchar_t* extension,
                                         DWORD flags, bool open);

  template <typename Owner>
  friend LRESULT CALLBACK ownerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  ChildControl* childOf(HWND hwnd) const;
  HWND createChild(const wchar_t* windowClass, const ControlLayout& spec, DWORD style,
                   DWORD exStyle, int height);
  template <class Control>
  Control& adopt(std::unique_ptr<Control> control, const ControlLayout& spec);
  void destroyed();

  Win32WindowSystem& m_system;
  WindowEvents m_events;
  HWND m_hwnd = nullptr;
  int m_nextControlId = 100;
  UINT_PTR m_nextTimerId = 1;
  std::vector<std::unique_ptr<ChildControl>> m_children;
  std::unordered_map<HWND, ChildControl*> m_childByHandle;
  std::map<std::string, HWND, std::less<>> m_handleByName;
  std::unordered_map<UINT_PTR, Win32Timer*> m_runningTimers;
  std::vector<std::unique_ptr<Win32Timer>> m_timers;
  std::vector<std::unique_ptr<Win32PortDevice>> m_ports;
  std::function<void()> m_escape;
};

}  // namespace orven::platform::win32
