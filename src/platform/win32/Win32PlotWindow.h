#pragma once
// The plot window on Win32: an overlapped window with a sizing frame, owned by the main window
// (in front of it, destroyed with it, not on the task bar). Being overlapped, not a popup, it is
// its own root owner (GetAncestor(GA_ROOTOWNER)): the message loop leaves its Esc and Tab to it
// rather than handing them to the main window. Each WM_PAINT draws the whole
// client area into a memory bitmap through GdiCanvas and copies it to the screen in one BitBlt;
// the background is never erased, so nothing flickers. The paint handler runs through the
// event gate like every event: when a handler runs or events wait, the last picture is copied
// and a paint is asked for again once the gate is free.

#include <functional>
#include <vector>

#include "platform/PlotWindow.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32WindowSystem;

// Canvas over a device context: one-pixel pens and solid fills of the DC's own pen and brush
// (no GDI object made per call), text in `font` on a transparent background.
class GdiCanvas final : public Canvas {
 public:
  GdiCanvas(HDC dc, PlotSize size, HFONT font);
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  PlotSize size() const override { return m_size; }
  void fillRect(const PlotRect& rect, Colour colour) override;
  // Polyline leaves out the last point; it is set after.
  void drawPolyline(std::span<const PlotPoint> points, Colour colour) override;
  void drawText(PlotPoint at, std::string_view text, Colour colour) override;
  PlotSize textSize(std::string_view text) const override;

 private:
  HDC m_dc;
  PlotSize m_size;
  HGDIOBJ m_oldFont;
  std::vector<POINT> m_points;
};

class Win32PlotWindow final : public PlotWindow {
 public:
  static constexpr wchar_t kClassName[] = L"OrvenM42Plot";
  // Registers kClassName once per process; `icon` may be null.
  static void registerClass(HINSTANCE instance, HICON icon, HICON smallIcon);

  Win32PlotWindow(Win32WindowSystem& system, HWND owner, const PlotWindowLayout& layout);
  ~Win32PlotWindow() override;
  Win32PlotWindow(const Win32PlotWindow&) = delete;
  Win32PlotWindow& operator=(const Win32PlotWindow&) = delete;

  void show() override;
  void hide() override;
  bool isShown() const override;
  void update() override;
  void onPaint(std::function<void(Canvas& canvas)> handler) override;
  void onClicked(std::function<void(PlotPoint at)> handler) override;
  void onCharacter(std::function<void(char32_t character)> handler) override;
  void onWheel(std::function<void(int notches)> handler) override;
  void onClosed(std::function<void()> handler) override;

  // Null once the window has been destroyed (with its owner).
  HWND handle() const { return m_hwnd; }

 private:
  template <typename Owner>
  friend LRESULT CALLBACK ownerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void paint();
  // Moves the window beside its owner, wholly on the owner's monitor's work area.
  void place();
  // The client area's buffer, made anew when the size changed; false when it cannot be made.
  bool bufferFor(HDC screen, PlotSize size);
  void freeBuffer();
  void character(wchar_t unit);

  Win32WindowSystem& m_system;
  WindowEvents m_events;
  HWND m_hwnd = nullptr;
  PlotSize m_minimumClient;
  HDC m_bufferDc = nullptr;
  HBITMAP m_buffer = nullptr;
  HGDIOBJ m_oldBitmap = nullptr;
  PlotSize m_bufferSize;
  bool m_repaintAsked = false;
  // Placed at its first show; from then on where the user leaves it.
  bool m_placed = false;
  wchar_t m_highSurrogate = 0;
  std::function<void(Canvas&)> m_paint;
  std::function<void(PlotPoint)> m_clicked;
  std::function<void(char32_t)> m_character;
  std::function<void(int)> m_wheel;
  int m_wheelRest = 0;  // of WHEEL_DELTA, not yet a whole notch
  std::function<void()> m_closed;
};

}  // namespace orven::platform::win32
