// The plot window on Win32: an owned, resizable window with a minimum client size; each canvas
// call's pixels as read back from the screen; paints on show, resize and update() (coalesced,
// none while hidden, never inside another handler); clicks, typed characters and Esc; the close
// box hides it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "Win32TestSupport.h"
#include "app/MainWindowLayout.h"
#include "platform/WindowPlacement.h"
#include "platform/win32/Win32PlotWindow.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/Win32WindowSystem.h"
#include "platform/win32/WindowEvents.h"

namespace orven::test::win32 {
namespace {

using platform::Canvas;
using platform::PlotPoint;
using platform::PlotRect;
using platform::PlotSize;
using platform::rgb;
using platform::win32::Win32Window;

constexpr platform::Colour kWhite = rgb(255, 255, 255);
constexpr platform::Colour kRed = rgb(214, 39, 40);
constexpr platform::Colour kGreen = rgb(44, 160, 44);
constexpr platform::Colour kBlue = rgb(31, 119, 180);
constexpr platform::Colour kBlack = rgb(0, 0, 0);

class PlotWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCommonControls(); }

  void SetUp() override {
    m_main.reset(static_cast<Win32Window*>(m_system.createWindow(app::layout::kWindow).release()));
    m_main->show();
    m_plot = m_main->createPlotWindow({"Trend \u2103", {400, 300}, {200, 150}});
    ASSERT_NE(m_plot, nullptr);
    m_plot->onPaint([this](Canvas& canvas) {
      ++m_paints;
      m_sizes.push_back(canvas.size());
      if (m_draw) {
        m_draw(canvas);
      } else {
        canvas.fillRect({0, 0, canvas.size().width, canvas.size().height}, kWhite);
      }
    });
  }

  HWND plot() const { return dynamic_cast<platform::win32::Win32PlotWindow&>(*m_plot).handle(); }
  PlotSize clientSize() const {
    RECT client{};
    GetClientRect(plot(), &client);
    return {client.right, client.bottom};
  }
  // Shows the window and waits for its first paint.
  void showAndWait() {
    m_plot->show();
    ASSERT_TRUE(pumpUntil(m_system, [&] { return m_paints > 0; }));
    pumpPending(m_system);
  }
  // The colour on the screen at a point of the client area.
  platform::Colour pixel(int x, int y) const {
    HDC dc = GetDC(plot());
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(plot(), dc);
    return rgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
  }

  platform::win32::Win32WindowSystem m_system{GetModuleHandleW(nullptr)};
  std::unique_ptr<Win32Window> m_main;
  std::unique_ptr<platform::PlotWindow> m_plot;
  std::function<void(Canvas&)> m_draw;
  int m_paints = 0;
  std::vector<PlotSize> m_sizes;
};

TEST_F(PlotWindow, IsAnOwnedResizableWindowWithItsCaptionAndClientSize) {
  EXPECT_FALSE(m_plot->isShown());
  EXPECT_FALSE(IsWindowVisible(plot()));
  showAndWait();
  EXPECT_TRUE(m_plot->isShown());
  EXPECT_EQ(GetWindow(plot(), GW_OWNER), m_main->handle());
  EXPECT_EQ(windowText(plot()), L"Trend \u2103");
  const LONG_PTR s = style(plot());
  EXPECT_EQ(s & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU),
            WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU);
  EXPECT_EQ(clientSize(), (PlotSize{400, 300}));
  EXPECT_EQ(m_sizes.back(), (PlotSize{400, 300}));
  EXPECT_EQ(GetForegroundWindow(), plot());
}

// Wherever the main window stands, the plot window opens wholly on the monitor's work area, and
// beside the main window where there is room: placed at the first show, then left where the
// user puts it.
TEST_F(PlotWindow, OpensWhollyOnTheScreenBesideTheMainWindow) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(
      GetMonitorInfoW(MonitorFromWindow(m_main->handle(), MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT w = monitor.rcWork;
  const platform::ScreenRect work{w.left, w.top, w.right - w.left, w.bottom - w.top};
  const auto rectOf = [](HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return platform::ScreenRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  const platform::ScreenRect main = rectOf(m_main->handle());
  struct Case {
    const char* name;
    POINT mainAt;
  };
  const std::vector<Case> cases{
      {"AtTheTopLeft", {work.x, work.y}},
      {"AtTheBottomRight", {work.right() - main.width, work.bottom() - main.height}},
      {"PartlyBelowTheBottomEdge", {work.x + 40, work.bottom() - 60}},
  };
  for (const Case& c : cases) {
    SetWindowPos(m_main->handle(), nullptr, c.mainAt.x, c.mainAt.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    pumpPending(m_system);
    const platform::ScreenRect owner = rectOf(m_main->handle());
    std::unique_ptr<platform::PlotWindow> second =
        m_main->createPlotWindow({"Trend", {400, 300}, {200, 150}});
    const HWND hwnd = dynamic_cast<platform::win32::Win32PlotWindow&>(*second).handle();
    const platform::ScreenRect before = rectOf(hwnd);
    second->show();
    pumpPending(m_system);
    const platform::ScreenRect placed = rectOf(hwnd);
    EXPECT_TRUE(work.contains(placed))
        << c.name << ": " << placed.x << "," << placed.y << " " << placed.width << "x"
        << placed.height << " on " << work.width << "x" << work.height;
    const bool besideFits = work.right() - owner.right() - platform::kWindowGap >= before.width ||
                            owner.x - work.x - platform::kWindowGap >= before.width;
    if (besideFits) {
      EXPECT_FALSE(placed.overlaps(owner)) << c.name;
    }
    EXPECT_EQ(placed.width, before.width) << c.name;
    EXPECT_EQ(placed.height, before.height) << c.name;
    // Moved by the user, closed and shown again: where the user left it.
    SetWindowPos(hwnd, nullptr, placed.x - 3, placed.y - 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    second->hide();
    second->show();
    pumpPending(m_system);
    EXPECT_EQ(rectOf(hwnd).x, placed.x - 3) << c.name;
    EXPECT_EQ(rectOf(hwnd).y, placed.y - 2) << c.name;
    second->hide();
  }
}

// Resizing repaints at the new size; the frame stops at the minimum client size.
TEST_F(PlotWindow, ResizingRepaintsAndStopsAtTheMinimum) {
  showAndWait();
  RECT frame{};
  GetWindowRect(plot(), &frame);
  const int paints = m_paints;
  SetWindowPos(plot(), nullptr, 0, 0, frame.right - frame.left + 60, frame.bottom - frame.top + 40,
               SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(pumpUntil(m_system, [&] { return m_paints > paints; }));
  EXPECT_EQ(m_sizes.back(), (PlotSize{460, 340}));

  // What dragging the frame asks for: the system limits the track size by WM_GETMINMAXINFO.
  MINMAXINFO limits{};
  SendMessageW(plot(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT minimum{0, 0, 200, 150};
  AdjustWindowRectEx(&minimum, static_cast<DWORD>(style(plot())), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(plot(), GWL_EXSTYLE)));
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);
}

TEST_F(PlotWindow, EachCanvasCallDrawsItsPixels) {
  PlotSize text{};
  m_draw = [&text](Canvas& canvas) {
    canvas.fillRect({0, 0, canvas.size().width, canvas.size().height}, kWhite);
    canvas.fillRect({10, 10, 20, 5}, kRed);
    canvas.fillRect({50, 10, 0, 5}, kRed);  // empty: nothing
    const PlotPoint line[] = {{30, 40}, {60, 40}, {60, 50}};
    canvas.drawPolyline(line, kGreen);
    const PlotPoint dot[] = {{80, 80}};
    canvas.drawPolyline(dot, kBlue);
    canvas.drawPolyline({}, kBlue);
    canvas.fillRect({395, 295, 20, 20}, kBlue);  // clipped at the client area's edge
    text = canvas.textSize("230.0 V");
    canvas.drawText({100, 100}, "230.0 V", kBlack);
  };
  showAndWait();

  EXPECT_EQ(pixel(10, 10), kRed);
  EXPECT_EQ(pixel(29, 14), kRed);
  EXPECT_EQ(pixel(30, 14), kWhite);
  EXPECT_EQ(pixel(29, 15), kWhite);
  EXPECT_EQ(pixel(50, 10), kWhite);
  // Both ends of every segment, the last point included.
  for (const auto& [x, y] : {std::pair{30, 40}, {45, 40}, {60, 40}, {60, 45}, {60, 50}}) {
    EXPECT_EQ(pixel(x, y), kGreen) << x << "," << y;
  }
  EXPECT_EQ(pixel(60, 51), kWhite);
  EXPECT_EQ(pixel(29, 40), kWhite);
  EXPECT_EQ(pixel(80, 80), kBlue);
  EXPECT_EQ(pixel(81, 80), kWhite);
  EXPECT_EQ(pixel(399, 299), kBlue);

  // The text in the default GUI font, inside its measured box at `at`.
  HDC dc = GetDC(plot());
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE expected{};
  GetTextExtentPoint32W(dc, L"230.0 V", 7, &expected);
  SelectObject(dc, old);
  ReleaseDC(plot(), dc);
  EXPECT_EQ(text, (PlotSize{expected.cx, expected.cy}));
  int inked = 0;
  int outside = 0;
  for (int y = 95; y < 100 + text.height + 5; ++y) {
    for (int x = 95; x < 100 + text.width + 5; ++x) {
      if (pixel(x, y) != kWhite) {
        const bool in = x >= 100 && x < 100 + text.width && y >= 100 && y < 100 + text.height;
        ++(in ? inked : outside);
      }
    }
  }
  EXPECT_GT(inked, 10);
  EXPECT_EQ(outside, 0);
}

// Requests made before the paint comes make one paint; a hidden window is not painted, and
// shows the current picture once shown again.
TEST_F(PlotWindow, UpdatesMakeOnePaintAndNoneWhileHidden) {
  showAndWait();
  int paints = m_paints;
  m_plot->update();
  m_plot->update();
  m_plot->update();
  ASSERT_TRUE(pumpUntil(m_system, [&] { return m_paints > paints; }));
  pumpPending(m_system);
  EXPECT_EQ(m_paints, paints + 1);

  m_plot->hide();
  EXPECT_FALSE(m_plot->isShown());
  pumpPending(m_system);
  paints = m_paints;
  m_plot->update();
  pumpPending(m_system);
  EXPECT_EQ(m_paints, paints);
  m_plot->show();
  EXPECT_TRUE(pumpUntil(m_system, [&] { return m_paints > paints; }));
}

// A paint that comes while a handler runs a modal loop of its own waits for it, as any event.
// Then the picture it draws reaches the screen.
TEST_F(PlotWindow, APaintWaitsForTheRunningHandler) {
  showAndWait();
  ASSERT_EQ(pixel(5, 5), kWhite);
  platform::win32::WindowEvents events(m_system.gate());
  int paintsInHandler = -1;
  const int paints = m_paints;
  events.raise([&] {
    m_draw = [](Canvas& canvas) {
      canvas.fillRect({0, 0, canvas.size().width, canvas.size().height}, kRed);
    };
    m_plot->update();
    pumpPending(m_system);
    paintsInHandler = m_paints;
  });
  EXPECT_EQ(paintsInHandler, paints);
  EXPECT_TRUE(pumpUntil(m_system, [&] { return m_paints > paints; }));
  pumpPending(m_system);
  EXPECT_EQ(pixel(5, 5), kRed);
}

TEST_F(PlotWindow, ClicksCharactersEscAndTheCloseBoxRaiseTheirEvents) {
  std::vector<std::string> events;
  m_plot->onClicked([&events](PlotPoint at) {
    events.push_back("click " + std::to_string(at.x) + "," + std::to_string(at.y));
  });
  m_plot->onCharacter([&events](char32_t c) { events.push_back("char " + std::to_string(c)); });
  m_plot->onClosed([&events] { events.push_back("closed"); });
  bool mainEscape = false;
  m_main->onEscape([&mainEscape] { mainEscape = true; });
  showAndWait();

  clickAt(plot(), {15, 25});
  pressKey('2');
  pressKey(VK_ESCAPE);
  pressKey(VK_TAB);
  pressKeys({VK_MENU, VK_F4});
  ASSERT_TRUE(pumpUntil(m_system, [&] { return events.size() >= 5; }));
  pumpPending(m_system);
  EXPECT_EQ(events,
            (std::vector<std::string>{"click 15,25", "char 50", "char 27", "char 9", "closed"}));
  // Esc and Tab are the plot window's, not the main window's.
  EXPECT_FALSE(mainEscape);
  EXPECT_FALSE(m_plot->isShown());
  EXPECT_TRUE(IsWindow(plot()));
  EXPECT_TRUE(IsWindow(m_main->handle()));

  // hide() raises nothing; show() brings it back.
  m_plot->show();
  m_plot->hide();
  pumpPending(m_system);
  EXPECT_EQ(events.size(), 5u);
}

TEST_F(PlotWindow, WheelTurnsRaiseWholeNotches) {
  std::vector<int> notches;
  m_plot->onWheel([&notches](int n) { notches.push_back(n); });
  showAndWait();
  for (const int delta : {WHEEL_DELTA, -2 * WHEEL_DELTA, WHEEL_DELTA / 2, WHEEL_DELTA / 2}) {
    SendMessageW(plot(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                 MAKELPARAM(50, 50));
  }
  ASSERT_TRUE(pumpUntil(m_system, [&] { return notches.size() >= 3; }));
  EXPECT_EQ(notches, (std::vector<int>{1, -2, 1}));
}

TEST_F(PlotWindow, GoesWithItsOwner) {
  showAndWait();
  HWND hwnd = plot();
  m_main->close();
  pumpPending(m_system);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(plot(), nullptr);
  EXPECT_FALSE(m_plot->isShown());
  m_plot->update();
  m_plot->show();
}

}  // namespace
}  // namespace orven::test::win32
