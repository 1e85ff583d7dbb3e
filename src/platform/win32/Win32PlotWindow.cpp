/*
 * Shows a plot in a top-level window, drawn with GDI into a memory bitmap and copied from there to
 * the screen. A WM_PAINT gets a buffer of the client area's size, has the paint handler draw on it
 * through a GdiCanvas if the event gate is idle, and copies the buffer either way. Clicks,
 * characters, wheel notches and closing reach their handlers through the same gate, and each event
 * tests its handler when it runs, so handlers may be unset. The buffer outlives the single paint,
 * which is what leaves a last picture to show while the gate is busy.
 */
#include "platform/win32/Win32PlotWindow.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "platform/WindowPlacement.h"
#include "platform/win32/Colorref.h"
#include "platform/win32/Text.h"
#include "platform/win32/Win32WindowSystem.h"

namespace orven::platform::win32 {
namespace {

// Used both to create the window and to work out its frame in outerSize; with two different styles
// the client area would miss the size asked for.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = 0;

// The outer size of a window of this style whose client area is `client`.
SIZE outerSize(PlotSize client) {
  // The frame grows outwards from the client area, so left and top turn negative and the size is a
  // difference. With a frame of 8 pixels and 31 at the top, 640x480 becomes {-8, -31, 648, 488},
  // which is 656x519.
  RECT rect{0, 0, client.width, client.height};
  AdjustWindowRectEx(&rect, kStyle, FALSE, kExStyle);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// The stock DC_PEN and DC_BRUSH take their colours from SetDCPenColor and SetDCBrushColor, so the
// drawing methods change a colour without selecting another object. The font has to stay valid
// until the destructor takes it out of the DC.
GdiCanvas::GdiCanvas(HDC dc, PlotSize size, HFONT font)
    : m_dc(dc), m_size(size), m_oldFont(SelectObject(dc, font)) {
  SelectObject(m_dc, GetStockObject(DC_PEN));
  SelectObject(m_dc, GetStockObject(DC_BRUSH));
  SetBkMode(m_dc, TRANSPARENT);
  SetTextAlign(m_dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
}

GdiCanvas::~GdiCanvas() {
  // The stock pen and brush may stay selected, since stock objects are not deleted.
  SelectObject(m_dc, m_oldFont);
}

void GdiCanvas::fillRect(const PlotRect& rect, Colour colour) {
  if (rect.width <= 0 || rect.height <= 0) {
    return;
  }
  // FillRect leaves out the right and bottom edges, so x 10 with width 3 fills the columns 10, 11
  // and 12.
  const RECT area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  SetDCBrushColor(m_dc, toColorref(colour));
  FillRect(m_dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void GdiCanvas::drawPolyline(std::span<const PlotPoint> points, Colour colour) {
  if (points.empty()) {
    return;
  }
  const COLORREF pen = toColorref(colour);
  // A line needs two points; a single point is drawn by the SetPixelV below alone.
  if (points.size() > 1) {
    // Clearing keeps the vector's storage for the next polyline on this canvas.
    m_points.clear();
    for (const PlotPoint& p : points) {
      m_points.push_back({p.x, p.y});
    }
    SetDCPenColor(m_dc, pen);
    Polyline(m_dc, m_points.data(), static_cast<int>(m_points.size()));
  }
  SetPixelV(m_dc, points.back().x, points.back().y, pen);
}

void GdiCanvas::drawText(PlotPoint at, std::string_view text, Colour colour) {
  const std::wstring wide = widen(text);
  SetTextColor(m_dc, toColorref(colour));
  TextOutW(m_dc, at.x, at.y, wide.c_str(), static_cast<int>(wide.size()));
}

// Measures in the font the constructor selected, so the result fits what drawText draws.
PlotSize GdiCanvas::textSize(std::string_view text) const {
  const std::wstring wide = widen(text);
  SIZE size{};
  GetTextExtentPoint32W(m_dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  return {size.cx, size.cy};
}

void Win32PlotWindow::registerClass(HINSTANCE instance, HICON icon, HICON smallIcon) {
  WNDCLASSEXW windowClass{};
  // A resize repaints the whole client area: the picture is laid out to its size.
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &ownerProcedure<Win32PlotWindow>;
  windowClass.hInstance = instance;
  // The system's application icon stands in for a null icon. A null small icon may be passed on:
  // Windows then looks for a small one in hIcon.
  windowClass.hIcon = icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;  // each paint covers the client area
  windowClass.lpszClassName = kClassName;
  registerClassOnce(windowClass);
}

Win32PlotWindow::Win32PlotWindow(Win32WindowSystem& system, HWND owner,
                                 const PlotWindowLayout& layout)
    : m_system(system), m_events(system.gate()), m_minimumClient(layout.minimumClient) {
  // Each axis is raised to its minimum by itself: 300x900 with a minimum of 400x300 opens at
  // 400x900.
  const SIZE outer = outerSize({std::max(layout.client.width, layout.minimumClient.width),
                                std::max(layout.client.height, layout.minimumClient.height)});
  // `this` travels as the creation parameter, which reaches the window procedure with WM_NCCREATE
  // and WM_CREATE, before CreateWindowExW returns.
  CreateWindowExW(kExStyle, kClassName, widen(layout.caption).c_str(), kStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, outer.cx, outer.cy, owner, nullptr, system.instance(), this);
}

Win32PlotWindow::~Win32PlotWindow() {
  // WM_DESTROY is handled inside this call, while the members it uses still exist.
  if (m_hwnd != nullptr) {
    DestroyWindow(m_hwnd);
  }
  freeBuffer();
}

void Win32PlotWindow::place() {
  HWND owner = GetWindow(m_hwnd, GW_OWNER);
  RECT ownerRect{};
  RECT own{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // If one of these queries fails, the window stays where CW_USEDEFAULT put it.
  if (owner == nullptr || !GetWindowRect(owner, &ownerRect) || !GetWindowRect(m_hwnd, &own) ||
      !GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return;
  }
  const RECT& work = monitor.rcWork;
  // The minimum becomes an outer size because the window rectangles it is passed along with are
  // outer sizes too.
  const SIZE minimum = outerSize(m_minimumClient);
  const ScreenRect placed =
      placeBeside({ownerRect.left, ownerRect.top, ownerRect.right - ownerRect.left,
                   ownerRect.bottom - ownerRect.top},
                  {own.right - own.left, own.bottom - own.top}, {minimum.cx, minimum.cy},
                  {work.left, work.top, work.right - work.left, work.bottom - work.top});
  SetWindowPos(m_hwnd, nullptr, placed.x, placed.y, placed.width, placed.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32PlotWindow::show() {
  if (m_hwnd == nullptr) {
    return;
  }
  if (!m_placed) {
    // Set before placing, so a placement that fails is not tried again at a later show.
    m_placed = true;
    place();
  }
  // SW_SHOW would leave a minimized window minimized.
  ShowWindow(m_hwnd, IsIconic(m_hwnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(m_hwnd);
}

void Win32PlotWindow::hide() {
  if (m_hwnd != nullptr) {
    ShowWindow(m_hwnd, SW_HIDE);
  }
}

bool Win32PlotWindow::isShown() const {
  // A minimized window counts as shown, as it keeps its visible style.
  return m_hwnd != nullptr && IsWindowVisible(m_hwnd) != FALSE;
}

void Win32PlotWindow::update() {
  if (m_hwnd != nullptr) {
    // This marks the area and returns; several calls before the next WM_PAINT end in one paint.
    InvalidateRect(m_hwnd, nullptr, FALSE);
  }
}

void Win32PlotWindow::onPaint(std::function<void(Canvas& canvas)> handler) {
  m_paint = std::move(handler);
}

void Win32PlotWindow::onClicked(std::function<void(PlotPoint at)> handler) {
  m_clicked = std::move(handler);
}

void Win32PlotWindow::onCharacter(std::function<void(char32_t character)> handler) {
  m_character = std::move(handler);
}

void Win32PlotWindow::onClosed(std::function<void()> handler) {
  m_closed = std::move(handler);
}

void Win32PlotWindow::onWheel(std::function<void(int notches)> handler) {
  m_wheel = std::move(handler);
}

bool Win32PlotWindow::bufferFor(HDC screen, PlotSize size) {
  if (m_buffer != nullptr && m_bufferSize == size) {
    return true;
  }
  freeBuffer();
  m_bufferDc = CreateCompatibleDC(screen);
  // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and a bitmap
  // compatible with it would be monochrome too.
  m_buffer = CreateCompatibleBitmap(screen, size.width, size.height);
  if (m_bufferDc == nullptr || m_buffer == nullptr) {
    // One of the two may exist; freeBuffer tests each by itself.
    freeBuffer();
    return false;
  }
  m_oldBitmap = SelectObject(m_bufferDc, m_buffer);
  m_bufferSize = size;
  // Shown until the first paint handler has drawn.
  const RECT all{0, 0, size.width, size.height};
  FillRect(m_bufferDc, &all, GetSysColorBrush(COLOR_WINDOW));
  return true;
}

void Win32PlotWindow::freeBuffer() {
  if (m_bufferDc != nullptr) {
    if (m_oldBitmap != nullptr) {
      // A bitmap cannot be deleted while a DC has it selected, so the DC's first bitmap goes back
      // in before anything is deleted.
      SelectObject(m_bufferDc, m_oldBitmap);
    }
    DeleteDC(m_bufferDc);
  }
  if (m_buffer != nullptr) {
    DeleteObject(m_buffer);
  }
  m_bufferDc = nullptr;
  m_buffer = nullptr;
  m_oldBitmap = nullptr;
  m_bufferSize = {};
}

void Win32PlotWindow::paint() {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even when nothing is drawn: they validate the area, without which
  // WM_PAINT would keep coming.
  HDC screen = BeginPaint(m_hwnd, &ps);
  RECT client{};
  GetClientRect(m_hwnd, &client);
  const PlotSize size{client.right, client.bottom};
  if (size.width > 0 && size.height > 0 && bufferFor(screen, size)) {
    if (m_events.idle()) {
      m_events.raise([this, size] {
        if (m_paint) {
          GdiCanvas canvas(m_bufferDc, size, m_system.guiFont());
          m_paint(canvas);
        }
      });
    } else if (!m_repaintAsked) {
      // A handler runs (this paint comes from a modal loop inside it) or events wait: the last
      // picture now, the handler's once the gate is free.
      m_repaintAsked = true;
      // The flag keeps this to one waiting request however many paints come meanwhile. It is
      // cleared before update(), so that the paint which follows can ask again.
      m_events.defer([this] {
        m_repaintAsked = false;
        update();
      });
    }
    BitBlt(screen, 0, 0, size.width, size.height, m_bufferDc, 0, 0, SRCCOPY);
  }
  EndPaint(m_hwnd, &ps);
}

// WM_CHAR brings one UTF-16 unit at a time. A high surrogate waits in m_highSurrogate for its
// partner; a low one without a partner is dropped, and so is a high one followed by an ordinary
// character.
void Win32PlotWindow::character(wchar_t unit) {
  char32_t character = unit;
  if (unit >= 0xD800 && unit < 0xDC00) {
    m_highSurrogate = unit;
    return;
  }
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (m_highSurrogate == 0) {
      return;
    }
    // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    character = 0x10000 + ((static_cast<char32_t>(m_highSurrogate) - 0xD800) << 10) +
                (static_cast<char32_t>(unit) - 0xDC00);
  }
  m_highSurrogate = 0;
  m_events.raise([this, character] {
    if (m_character) {
      m_character(character);
    }
  });
}

LRESULT Win32PlotWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers it
    case WM_PAINT:
      paint();
      return 0;
    case WM_GETMINMAXINFO: {
      const SIZE minimum = outerSize(m_minimumClient);
      auto& info = *reinterpret_cast<MINMAXINFO*>(lParam);
      // The minimum is raised and never lowered, so a larger limit already in the structure stays.
      info.ptMinTrackSize = {std::max(info.ptMinTrackSize.x, minimum.cx),
                             std::max(info.ptMinTrackSize.y, minimum.cy)};
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const PlotPoint at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_events.raise([this, at] {
        if (m_clicked) {
          m_clicked(at);
        }
      });
      return 0;
    }
    case WM_CHAR:
      character(static_cast<wchar_t>(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      // Fine wheels send parts of a notch, which add up here. Three deltas of 50 give 0, 0 and 1
      // notch with 30 left over; division truncates towards zero, so -150 likewise gives -1 and
      // leaves -30.
      m_wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = m_wheelRest / WHEEL_DELTA;
      m_wheelRest -= notches * WHEEL_DELTA;
      if (notches != 0) {
        m_events.raise([this, notches] {
          if (m_wheel) {
            m_wheel(notches);
          }
        });
      }
      return 0;
    }
    case WM_CLOSE:
      // Hidden, not destroyed: the window lives as long as its owner.
      ShowWindow(m_hwnd, SW_HIDE);
      // Raised after hiding, so the handler finds isShown() false.
      m_events.raise([this] {
        if (m_closed) {
          m_closed();
        }
      });
      return 0;
    case WM_DESTROY:
      // Done here and not just in the destructor, since the owner's end can destroy the window
      // while this object lives on.
      m_events.close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

}  // namespace orven::platform::win32
