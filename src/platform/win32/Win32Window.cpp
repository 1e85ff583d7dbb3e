#include "platform/win32/Win32Window.h"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win32/Text.h"
#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32PlotWindow.h"
#include "platform/win32/Win32ReportList.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/Win32WindowSystem.h"

namespace orven::platform::win32 {
namespace {

// Used both to measure the frame and to create the window; the two must agree, or the client area
// comes out the wrong size. WS_CLIPCHILDREN keeps the background from being painted over the
// controls.
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW;
// The open list of a drop-down list: room for this many items below the box.
constexpr int kDropDownHeight = 12 * 16;

// The caller passes its own control's flags, because edit boxes (ES_) and static controls (SS_)
// have separate constants.
DWORD textAlignment(HAlign align, DWORD left, DWORD centre, DWORD right) {
  switch (align) {
    case HAlign::Centre:
      return centre;
    case HAlign::Right:
      return right;
    case HAlign::Left:
      break;
  }
  return left;
}

}  // namespace

// cbSize is left unset here because registerClassOnce fills it in on its own copy.
void Win32Window::registerClass(HINSTANCE instance, HICON icon, HICON smallIcon) {
  WNDCLASSEXW windowClass{};
  windowClass.lpfnWndProc = &ownerProcedure<Win32Window>;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kClassName;
  registerClassOnce(windowClass);
}

// Nothing reads the result of CreateWindowExW: ownerProcedure stores the handle in m_hwnd at
// WM_NCCREATE, taking the object from the last argument. If creation fails, m_hwnd is null and the
// window system is never told of this window.
Win32Window::Win32Window(Win32WindowSystem& system, const WindowLayout& spec)
    : m_system(system), m_events(system.gate()) {
  // The outer size is fixed; where the system's frame and caption are larger than the layout
  // assumes, the window grows so that the client area still holds every control.
  RECT needed{0, 0, spec.client.width, spec.client.height};
  // The rectangle grows outwards on all sides, so left and top turn negative and the size is a
  // difference. If a client 400 wide becomes -8..408, 416 is needed; an outer width of 406 in the
  // layout then gives way to 416.
  AdjustWindowRectEx(&needed, kWindowStyle, FALSE, kWindowExStyle);
  const int width = std::max(spec.outer.width, static_cast<int>(needed.right - needed.left));
  const int height = std::max(spec.outer.height, static_cast<int>(needed.bottom - needed.top));
  CreateWindowExW(kWindowExStyle, kClassName, widen(spec.caption).c_str(), kWindowStyle,
                  CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr, system.instance(),
                  this);
  if (m_hwnd != nullptr) {
    m_system.windowCreated(*this);
  }
}

// Destroying the window here, while the members still exist, lets WM_DESTROY and the messages
// after it reach live control objects. After an earlier close m_hwnd is already null and nothing
// is left to do.
Win32Window::~Win32Window() {
  if (m_hwnd != nullptr) {
    DestroyWindow(m_hwnd);
  }
}

// The height is separate from the geometry because a drop-down list needs more than its box.
// Control ids count up from 100, but messages are routed by window handle, not by id.
HWND Win32Window::createChild(const wchar_t* windowClass, const ControlLayout& spec, DWORD style,
                              DWORD exStyle, int height) {
  const Geometry& g = spec.geometry;
  const DWORD visible = spec.shown ? WS_VISIBLE : 0;
  HWND child =
      CreateWindowExW(exStyle, windowClass, widen(spec.text).c_str(),
                      WS_CHILD | WS_CLIPSIBLINGS | visible | style, g.x, g.y, g.width, height,
                      m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(m_nextControlId++)),
                      m_system.instance(), nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_system.guiFont()), FALSE);
  // Each control goes below the ones before it.
  SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return child;
}

// The maps hold plain pointers and handles while m_children owns the objects. The pointers stay
// valid when the vector grows, since only the unique_ptrs move. If two rows share a name, the
// later one takes over the name lookup.
template <class Control>
Control& Win32Window::adopt(std::unique_ptr<Control> control, const ControlLayout& spec) {
  Control& result = *control;
  m_childByHandle[control->handle()] = control.get();
  m_handleByName[std::string(spec.name)] = control->handle();
  m_children.push_back(std::move(control));
  return result;
}

// BS_OWNERDRAW makes the system ask this window to paint the button through WM_DRAWITEM, which
// handleMessage hands to the control object.
PushButton& Win32Window::addPushButton(const ControlLayout& spec) {
  HWND hwnd = createChild(WC_BUTTONW, spec, BS_OWNERDRAW | WS_TABSTOP, 0, spec.geometry.height);
  return adopt(std::make_unique<Win32PushButton>(hwnd, m_events, m_system.theme()), spec);
}

EditBox& Win32Window::addEditBox(const ControlLayout& spec) {
  DWORD style = WS_TABSTOP | textAlignment(spec.align, ES_LEFT, ES_CENTER, ES_RIGHT);
  switch (spec.editStyle) {
    case EditStyle::MultiLine:
      // Wraps at the box's width; no scroll bars.
      style |= ES_MULTILINE | ES_AUTOVSCROLL;
      break;
    case EditStyle::Password:
      style |= ES_PASSWORD | ES_AUTOHSCROLL;
      break;
    // Without ES_AUTOHSCROLL, typing would stop at the right edge of the box.
    case EditStyle::SingleLine:
      style |= ES_AUTOHSCROLL;
      break;
  }
  HWND hwnd = createChild(WC_EDITW, spec, style, WS_EX_CLIENTEDGE, spec.geometry.height);
  return adopt(std::make_unique<Win32EditBox>(hwnd, m_events, m_system.theme(), spec.text), spec);
}

CheckBox& Win32Window::addCheckBox(const ControlLayout& spec) {
  HWND hwnd = createChild(WC_BUTTONW, spec, BS_AUTOCHECKBOX | WS_TABSTOP, 0, spec.geometry.height);
  return adopt(std::make_unique<Win32CheckBox>(hwnd, m_events, m_system.theme(), spec), spec);
}

DropDownList& Win32Window::addDropDownList(const ControlLayout& spec) {
  // A combo box's window height includes its open list: a box 24 high is created 24 + 192 = 216
  // high, though only the box shows while closed.
  HWND hwnd = createChild(WC_COMBOBOXW, spec, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
                          spec.geometry.height + kDropDownHeight);
  return adopt(std::make_unique<Win32DropDownList>(hwnd, m_events, m_system.theme(), spec), spec);
}

// SS_NOPREFIX shows an ampersand as it is instead of underlining the character after it.
Label& Win32Window::addLabel(const ControlLayout& spec) {
  // SS_CENTERIMAGE centres a single line vertically.
  const DWORD style =
      SS_CENTERIMAGE | SS_NOPREFIX | textAlignment(spec.align, SS_LEFT, SS_CENTER, SS_RIGHT);
  HWND hwnd = createChild(WC_STATICW, spec, style, 0, spec.geometry.height);
  return adopt(std::make_unique<Win32Label>(hwnd, spec), spec);
}

// The class must be registered before this runs; the window system's constructor does so.
Shape& Win32Window::addShape(const ControlLayout& spec) {
  HWND hwnd = createChild(Win32Shape::kClassName, spec, 0, 0, spec.geometry.height);
  return adopt(std::make_unique<Win32Shape>(hwnd, m_events, spec.fill), spec);
}

ReportList& Win32Window::addReportList(const ControlLayout& spec) {
  // LVS_SHOWSELALWAYS keeps the selected row marked while another control has the focus.
  const DWORD style = WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_EDITLABELS | LVS_SINGLESEL |
                      LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
  HWND hwnd = createChild(WC_LISTVIEWW, spec, style, 0, spec.geometry.height);
  return adopt(std::make_unique<Win32ReportList>(hwnd, m_events, spec.columns), spec);
}

// A timer has no window of its own, so it skips adopt and cannot be found by name. It is given
// this window as its host, whose startTimer and stopTimer do the work.
Timer& Win32Window::addTimer(const ControlLayout&) {
  m_timers.push_back(std::make_unique<Win32Timer>(*this, m_events));
  return *m_timers.back();
}

SerialDevice& Win32Window::addSerialPort(const ControlLayout&) {
  m_ports.push_back(std::make_unique<Win32PortDevice>(m_events));
  return m_ports.back()->device();
}

void Win32Window::themeChanged() {
  for (const auto& child : m_children) {
    SetWindowPos(child->handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    child->themeChanged();
  }
}

void Win32Window::moveTo(int x, int y) {
  SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::show() {
  ShowWindow(m_hwnd, SW_SHOWNORMAL);
  UpdateWindow(m_hwnd);
}

// Sent rather than posted, so it takes effect before this returns: handleMessage leaves WM_CLOSE
// to DefWindowProcW, which destroys the window.
void Win32Window::close() {
  if (m_hwnd != nullptr) {
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
  }
}

void Win32Window::onEscape(std::function<void()> handler) {
  m_escape = std::move(handler);
}

// The text is converted before the clipboard is opened, so other programs are locked out only
// briefly. If another program holds the clipboard, the call gives up silently.
void Win32Window::setClipboardText(std::string_view text) {
  const std::wstring wide = crLfLineEnds(widen(text));
  if (m_hwnd == nullptr || !OpenClipboard(m_hwnd)) {
    return;
  }
  // Also makes this window the clipboard's owner, which SetClipboardData relies on.
  EmptyClipboard();
  // Counts the terminating null that CF_UNICODETEXT requires: "ab" takes (2 + 1) * 2 = 6 bytes.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, wide.c_str(), bytes);
      GlobalUnlock(memory);
      // Once set, the memory belongs to the clipboard.
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);
      }
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

std::optional<std::string> Win32Window::askSaveFileName(std::string_view title,
                                                        std::string_view fileName, SaveMode mode) {
  static constexpr wchar_t kFilter[] = L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0";
  return askFileName(title, fileName, kFilter, L"csv",
                     mode == SaveMode::Replace ? OFN_OVERWRITEPROMPT : 0, false);
}

std::optional<std::string> Win32Window::askSettingsFileName(std::string_view title,
                                                            std::string_view fileName,
                                                            SettingsFileMode mode) {
  static constexpr wchar_t kFilter[] = L"Settings files (*.json)\0*.json\0All files (*.*)\0*.*\0";
  const bool open = mode == SettingsFileMode::Open;
  return askFileName(title, fileName, kFilter, L"json",
                     open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT, open);
}

std::optional<std::string> Win32Window::askFileName(std::string_view title,
                                                    std::string_view fileName,
                                                    const wchar_t* filter, const wchar_t* extension,
                                                    DWORD flags, bool open) {
  const std::wstring caption = widen(title);
  std::wstring path = widen(fileName);
  path.resize(std::max<std::size_t>(path.size() + 1, 32768), L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = m_hwnd;
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = caption.c_str();
  dialog.lpstrDefExt = extension;
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | flags;
  const EventGate::Modal modal(m_system.gate());
  if (!(open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog))) {
    return std::nullopt;
  }
  return narrow(path.c_str());
}

namespace {

// The caption the OK button of the next message box of this thread takes (MessageBoxW has no
// button of that name); set while the box is being made.
thread_local const wchar_t* confirmCaption = nullptr;

LRESULT CALLBACK renameOkButton(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && confirmCaption != nullptr) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    SetDlgItemTextW(box, IDOK, confirmCaption);
    SetDlgItemTextW(box, IDCANCEL, L"Cancel");
    confirmCaption = nullptr;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

bool Win32Window::askConfirmation(std::string_view title, std::string_view text,
                                  std::string_view confirm) {
  if (m_hwnd == nullptr) {
    return false;
  }
  const std::wstring caption = widen(title);
  const std::wstring message = widen(text);
  const std::wstring button = widen(confirm);
  const EventGate::Modal modal(m_system.gate());
  // OK and Cancel, Cancel the default; OK renamed as the box is activated.
  confirmCaption = button.c_str();
  const HHOOK hook = SetWindowsHookExW(WH_CBT, renameOkButton, nullptr, GetCurrentThreadId());
  const int chosen = MessageBoxW(m_hwnd, message.c_str(), caption.c_str(),
                                 MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION);
  if (hook != nullptr) {
    UnhookWindowsHookEx(hook);
  }
  confirmCaption = nullptr;
  return chosen == IDOK;
}

void Win32Window::showInformation(std::string_view title, std::string_view text) {
  m_events.post([this, caption = widen(title), message = widen(text)] {
    if (m_hwnd != nullptr) {
      MessageBoxW(m_hwnd, message.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
    }
  });
}

void Win32Window::showWarning(std::string_view title, std::string_view text) {
  // The strings are converted and captured by value, since the caller's views may be gone when the
  // task runs.
  m_events.post([this, caption = widen(title), message = widen(text)] {
    if (m_hwnd != nullptr) {
      MessageBoxW(m_hwnd, message.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    }
  });
}

std::unique_ptr<PlotWindow> Win32Window::createPlotWindow(const PlotWindowLayout& layout) {
  if (m_hwnd == nullptr) {
    return nullptr;
  }
  return std::make_unique<Win32PlotWindow>(m_system, m_hwnd, layout);
}

HWND Win32Window::controlHandle(std::string_view name) const {
  const auto found = m_handleByName.find(name);
  return found == m_handleByName.end() ? nullptr : found->second;
}

// The result says whether a handler is set; processMessage then swallows the key. The handler is
// tested again inside the event, when it is actually about to be called.
bool Win32Window::escapePressed() {
  if (!m_escape) {
    return false;
  }
  m_events.raise([this] {
    if (m_escape) {
      m_escape();
    }
  });
  return true;
}

void Win32Window::tabPressed(bool backward) {
  // The search starts at the control that holds the focus, the list for its label editor; with
  // the focus on the window itself, at the ends of the order.
  HWND from = GetFocus();
  if (!IsChild(m_hwnd, from)) {
    from = nullptr;
  }
  // Climbs to a direct child of this window: a label editor's parent is the list, so one step
  // gives the list.
  while (from != nullptr && GetParent(from) != m_hwnd) {
    from = GetParent(from);
  }
  HWND next = GetNextDlgTabItem(m_hwnd, from, backward ? TRUE : FALSE);
  if (next == nullptr) {
    return;
  }
  // Once the keyboard moves the focus, the controls show where it is, as in a dialog.
  SendMessageW(m_hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  SetFocus(next);
  // An edit box reached by Tab has its whole text selected, ready to be typed over.
  if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
    SendMessageW(next, EM_SETSEL, 0, -1);
  }
}

// Ids are not reused, so a late WM_TIMER from a stopped timer cannot be taken for a newer one's.
// They start at 1, which leaves 0 free to mean failure.
UINT_PTR Win32Window::startTimer(Win32Timer& timer, UINT period) {
  const UINT_PTR id = m_nextTimerId++;
  if (m_hwnd == nullptr || SetTimer(m_hwnd, id, period, nullptr) == 0) {
    return 0;
  }
  m_runningTimers[id] = &timer;
  return id;
}

void Win32Window::stopTimer(UINT_PTR id) {
  if (m_hwnd != nullptr) {
    KillTimer(m_hwnd, id);
  }
  m_runningTimers.erase(id);
}

ChildControl* Win32Window::childOf(HWND hwnd) const {
  const auto found = m_childByHandle.find(hwnd);
  return found == m_childByHandle.end() ? nullptr : found->second;
}

void Win32Window::destroyed() {
  m_events.close();
  for (const std::unique_ptr<Win32PortDevice>& port : m_ports) {
    port->device().close();
  }
  for (const auto& [id, timer] : m_runningTimers) {
    KillTimer(m_hwnd, id);
  }
  m_system.windowDestroyed(*this);
}

// A case returns only when the message was dealt with; the others break out to DefWindowProcW at
// the end.
LRESULT Win32Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (ChildControl* child = childOf(reinterpret_cast<HWND>(lParam))) {
        child->command(HIWORD(wParam));
        return 0;
      }
      break;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      // A tooltip's notification names the control it is about in idFrom (TTF_IDISHWND).
      HWND about =
          header.code == TTN_GETDISPINFOW ? reinterpret_cast<HWND>(header.idFrom) : header.hwndFrom;
      if (ChildControl* child = childOf(about)) {
        LRESULT result = 0;
        if (child->notify(header, result)) {
          return result;
        }
      }
      break;
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (ChildControl* child = childOf(item.hwndItem); child != nullptr && child->drawItem(item)) {
        return TRUE;
      }
      break;
    }
    case WM_CONTEXTMENU: {
      // From the control itself or a child of it (a list's header).
      for (auto from = reinterpret_cast<HWND>(wParam); from != nullptr && from != m_hwnd;
           from = GetParent(from)) {
        if (ChildControl* child = childOf(from)) {
          // The macros keep the sign, which the (-1, -1) of a keyboard request and positions on a
          // monitor left of the primary one need.
          if (child->contextMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
            return 0;
          }
          // Only the nearest known control is asked; if it declines, the search ends and the
          // default handling follows.
          break;
        }
      }
      break;
    }
    case WM_TIMER:
      // KillTimer does not remove a WM_TIMER already in the queue, so an id no longer in the map
      // is ignored.
      if (const auto found = m_runningTimers.find(wParam); found != m_runningTimers.end()) {
        found->second->fired(wParam);
      }
      return 0;
    case WM_DESTROY:
      destroyed();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

}  // namespace orven::platform::win32
