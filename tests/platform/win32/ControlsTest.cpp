// The Win32 controls against their contracts, on a window of their own: which changes raise
// events and which do not, the drop-down list's index rule, tooltips, Esc from anywhere, and
// timers, the window's and the core's own.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MessagePump.h"
#include "Win32TestSupport.h"
#include "app/MainWindowLayout.h"
#include "platform/win32/Win32Controls.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/Win32Window.h"
#include "platform/win32/Win32WindowSystem.h"

namespace orven::test::win32 {
namespace {

namespace layout = app::layout;
using platform::win32::Win32Window;

// Each test starts with a fresh window that is already shown, and adds just the controls it needs
// from their layout entries. It then works from two sides: through the platform interface, as the
// program's core does, and through the native handle found by the control's layout name, as
// Windows and the user do. Messages are pumped in between, so that posted notifications arrive
// before the checks.
class Controls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initCommonControls(); }

  void SetUp() override {
    // The downcast is needed for controlHandle and handle, and release() passes ownership to
    // m_window. A static_cast is not checked at run time, so createWindow must really give a
    // Win32Window.
    m_window.reset(static_cast<Win32Window*>(m_system.createWindow(layout::kWindow).release()));
    m_window->show();
  }
  HWND handle(std::string_view name) const { return m_window->controlHandle(name); }

  // Declared first and so destroyed last: the window it created and the factory built on its gate
  // both go before it.
  platform::win32::Win32WindowSystem m_system{GetModuleHandleW(nullptr)};
  std::unique_ptr<Win32Window> m_window;
  platform::win32::Win32TimerFactory m_factory{m_system.gate()};
};

TEST_F(Controls, EditBoxRaisesTextChangedForTheUserOnly) {
  platform::EditBox& box = m_window->addEditBox(layout::kIntervalBox);
  int changes = 0;
  std::string seen;
  box.onTextChanged([&] {
    ++changes;
    seen = box.text();
  });
  box.setText("12");
  // Pumping first gives a wrongly posted change event the chance to arrive; without it the zero
  // below would prove little.
  pumpPending(m_system);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(box.text(), "12");

  // The caret goes behind both characters of "12", so the typed 5 gives "125". An edit box starts
  // with its caret at the front, which would give "512".
  SendMessageW(handle("隔几秒"), EM_SETSEL, 2, 2);
  PostMessageW(handle("隔几秒"), WM_CHAR, L'5', 1);
  ASSERT_TRUE(pumpUntil(m_system, [&] { return changes == 1; }));
  EXPECT_EQ(seen, "125");  // the text is current inside the handler
}

TEST_F(Controls, HiddenMultiLineBoxKeepsItsTextExactly) {
  platform::EditBox& box = m_window->addEditBox(layout::kDescriptionsBox);
  EXPECT_EQ(box.text(), layout::kDescriptionsBox.text);
  // Mixes CR CR LF, CR LF and a bare LF with characters outside ASCII, so that normalising the
  // line ends in either direction would break the comparison.
  const std::string text = "0009H Set \r\r\nvalue//\r\n±0.00℃//\nlast";
  box.setText(text);
  EXPECT_EQ(box.text(), text);
}

TEST_F(Controls, CheckBoxRaisesClickedAfterToggleAndNotOnSetChecked) {
  platform::CheckBox& box = m_window->addCheckBox(layout::kPollingBox);
  std::vector<bool> checkedWhenClicked;
  box.onClicked([&] { checkedWhenClicked.push_back(box.isChecked()); });
  // Ends unticked, so the click below toggles the box to ticked. The handler records the state it
  // sees: true shows that the toggle came before the event, false would mean the event came first.
  box.setChecked(true);
  box.setChecked(false);
  pumpPending(m_system);
  EXPECT_TRUE(checkedWhenClicked.empty());

  SendMessageW(handle("自动读取选择框"), BM_CLICK, 0, 0);
  pumpPending(m_system);
  EXPECT_EQ(checkedWhenClicked, std::vector<bool>{true});
}

TEST_F(Controls, PushButtonRaisesClickedAndTakesNewCaptions) {
  platform::PushButton& button = m_window->addPushButton(layout::kConnectButton);
  int clicks = 0;
  button.onClicked([&] { ++clicks; });
  button.setCaption("DisConnect");
  EXPECT_EQ(button.caption(), "DisConnect");
  // The handle is looked up by the layout name, so it is still found after the caption has
  // changed. The count of 1 below also shows that setCaption raised no click.
  SendMessageW(handle("联机按钮"), BM_CLICK, 0, 0);
  pumpPending(m_system);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Controls, DropDownListIndexRule) {
  platform::DropDownList& list = m_window->addDropDownList(layout::kComPortList);
  struct Case {
    int set;
    int selected;
    const char* text;
  };
  // The entries run from "1" to "20", so index 7 shows "8". An index past the end goes to the last
  // entry (25 gives 19), and one below zero clears the selection (-7 gives -1 and no text). The
  // final 0 shows that a cleared list can be selected in again.
  const Case cases[] = {{7, 7, "8"}, {25, 19, "20"}, {-1, -1, ""}, {-7, -1, ""}, {0, 0, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    list.setSelectedIndex(c.set);
    EXPECT_EQ(list.selectedIndex(), c.selected);
    EXPECT_EQ(list.text(), c.text);
    EXPECT_EQ(windowText(handle("串口号")), wide(c.text));
  }
}

// The drop-down list and the shape ask their provider each time their tooltip is about to
// show (the tooltip asks the parent window, naming the control).
template <typename Control>
void expectToolTipAskedEachTime(Control& control, HWND parent, HWND hwnd) {
  // The count makes each answer different: a text kept from the first request would show "COM1"
  // again where "COM2" is expected.
  int asked = 0;
  control.onToolTipRequested([&] { return "COM" + std::to_string(++asked); });
  for (const wchar_t* expected : {L"COM1", L"COM2"}) {
    NMTTDISPINFOW info{};
    info.hdr.code = TTN_GETDISPINFOW;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(hwnd);
    // With this flag idFrom holds a window handle rather than a numeric identifier, which is how
    // the parent can tell the controls apart.
    info.uFlags = TTF_IDISHWND;
    SendMessageW(parent, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_STREQ(info.lpszText, expected);
  }
}

TEST_F(Controls, DropDownListAsksForItsToolTipEachTime) {
  platform::DropDownList& list = m_window->addDropDownList(layout::kComPortList);
  expectToolTipAskedEachTime(list, m_window->handle(), handle("串口号"));
}

TEST_F(Controls, ShapeAsksForItsToolTipEachTime) {
  platform::Shape& shape = m_window->addShape(layout::kLinkIndicator);
  expectToolTipAskedEachTime(shape, m_window->handle(), handle("外形框1"));
}

TEST_F(Controls, ShapeReturnsExactlyTheColourSetAndShowsIt) {
  platform::Shape& shape = m_window->addShape(layout::kLinkIndicator);
  EXPECT_EQ(shape.fillColour(), platform::rgb(0, 0, 0));
  shape.setFillColour(platform::rgb(0, 255, 0));
  EXPECT_EQ(shape.fillColour(), platform::rgb(0, 255, 0));
  EXPECT_EQ(pixelAt(handle("外形框1"), 10, 10), RGB(0, 255, 0));
  EXPECT_EQ(pixelAt(handle("外形框1"), 10, 0), RGB(0, 0, 0));  // the outline
  // Red reaches GDI as red: the core's parts land in a COLORREF's bytes the right way round.
  shape.setFillColour(platform::rgb(255, 0, 0));
  EXPECT_EQ(shape.fillColour(), platform::rgb(255, 0, 0));
  EXPECT_EQ(pixelAt(handle("外形框1"), 10, 10), RGB(255, 0, 0));
}

// The colour read back is the one set, at once; the circle shows the colour set last at the
// end of a frame, and a change back to the colour shown within the frame asks for no paint.
TEST_F(Controls, ShapeShowsOnlyTheLastColourOfAFrame) {
  platform::Shape& shape = m_window->addShape(layout::kLinkIndicator);
  HWND circle = handle("外形框1");
  const auto shown = [circle] {
    HDC dc = GetDC(circle);
    const COLORREF colour = GetPixel(dc, 10, 10);
    ReleaseDC(circle, dc);
    return colour;
  };
  const auto invalid = [circle] { return GetUpdateRect(circle, nullptr, FALSE) != FALSE; };
  const platform::Colour green = platform::rgb(0, 255, 0);
  const platform::Colour red = platform::rgb(255, 0, 0);
  shape.setFillColour(green);
  ASSERT_TRUE(pumpUntil(m_system, [&] { return shown() == RGB(0, 255, 0) && !invalid(); }));

  // A request answered within the frame.
  shape.setFillColour(red);
  EXPECT_EQ(shape.fillColour(), red);
  shape.setFillColour(green);
  EXPECT_EQ(shape.fillColour(), green);
  EXPECT_FALSE(invalid());
  pumpFor(m_system, 5 * std::chrono::milliseconds(platform::win32::Win32Shape::kFrameMs));
  EXPECT_FALSE(invalid());
  EXPECT_EQ(shown(), RGB(0, 255, 0));

  // Answered after the frame: both colours are shown, each within a frame.
  shape.setFillColour(red);
  EXPECT_FALSE(invalid()) << "painted before the frame's end";
  EXPECT_TRUE(pumpUntil(
      m_system, [&] { return shown() == RGB(255, 0, 0); }, 1s));
  shape.setFillColour(green);
  EXPECT_TRUE(pumpUntil(
      m_system, [&] { return shown() == RGB(0, 255, 0); }, 1s));
}

// --- Esc -----------------------------------------------------------------------------------

struct EscCase {
  const char* name;
  // Opens whatever is to have the focus when Esc is pressed; returns the window that gets it.
  HWND (*open)(Win32Window& window);
};

class Escape : public Controls, public ::testing::WithParamInterface<EscCase> {};

HWND openLabelEditor(Win32Window& window) {
  HWND list = window.controlHandle("超级列表框1");
  SetFocus(list);
  // The list needs the focus before it will edit a label. The message returns the edit control it
  // opens over the item, and that control, not the list, is where Esc arrives.
  return reinterpret_cast<HWND>(SendMessageW(list, LVM_EDITLABELW, 0, 0));
}

HWND openDropDownList(Win32Window& window) {
  HWND combo = window.controlHandle("波特率");
  SetFocus(combo);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  // Null when the list did not drop, so that the test stops there instead of trying Esc on a
  // closed list.
  return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) ? combo : nullptr;
}

HWND focusButton(Win32Window& window) {
  HWND button = window.controlHandle("读取数据");
  SetFocus(button);
  return button;
}

TEST_P(Escape, ClosesTheWindowBeforeTheFocusedControlSeesIt) {
  platform::ReportList& list = m_window->addReportList(layout::kRegisterList);
  m_window->addDropDownList(layout::kBaudList);
  m_window->addPushButton(layout::kReadButton);
  const std::array<std::string_view, 1> cells{"10"};
  // The label editor needs an item to open on.
  list.setRow(0, cells);
  int endEdits = 0;
  list.onEndEdit([&](int, const auto&) { ++endEdits; });
  m_window->onEscape([&] { m_window->close(); });

  HWND target = GetParam().open(*m_window);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(GetFocus(), target);
  // Posted, not sent: a sent message goes straight to the control's window procedure and skips the
  // message loop, where a key can still be caught ahead of the focused control.
  PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_TRUE(pumpUntil(m_system, [&] { return m_window->handle() == nullptr; }));
  // The label editor never saw the key, so it did not end the edit as a cancel.
  EXPECT_EQ(endEdits, 0);
}

INSTANTIATE_TEST_SUITE_P(Win32, Escape,
                         ::testing::Values(EscCase{"LabelEditor", &openLabelEditor},
                                           EscCase{"OpenDropDownList", &openDropDownList},
                                           EscCase{"FocusedButton", &focusButton}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Timers --------------------------------------------------------------------------------

// A window's timers and those of the core's own keep one contract.
class Timers : public Controls, public ::testing::WithParamInterface<bool> {
 protected:
  // False gives a timer of the window, true one from the factory, which has no use for the layout
  // entry. The fixture holds a single own timer, so a second call would destroy the first and
  // leave its reference dangling.
  platform::Timer& makeTimer(const platform::ControlLayout& spec) {
    if (!GetParam()) {
      return m_window->addTimer(spec);
    }
    m_own = m_factory.createTimer();
    return *m_own;
  }

  std::unique_ptr<platform::Timer> m_own;
};

TEST_P(Timers, TickUntilStopped) {
  platform::Timer& timer = makeTimer(layout::kPollTimer);
  int ticks = 0;
  timer.onTick([&] { ++ticks; });
  timer.start(std::chrono::milliseconds(20));
  ASSERT_TRUE(pumpUntil(m_system, [&] { return ticks == 3; }));
  timer.stop();
  // Five periods of 20 ms: a timer still running would raise the count above 3.
  pumpFor(m_system, std::chrono::milliseconds(100));
  EXPECT_EQ(ticks, 3);
}

TEST_P(Timers, TicksDoNotPileUpAndStopDropsADueTick) {
  platform::Timer& timer = makeTimer(layout::kFollowUpTimer);
  int ticks = 0;
  timer.onTick([&] { ++ticks; });
  // Periods long against the time the pumps below take, so that no tick falls due in them.
  timer.start(std::chrono::milliseconds(200));
  Sleep(1000);  // the user-interface thread is busy for five periods
  pumpPending(m_system);
  // Windows makes a WM_TIMER when the queue is otherwise empty and does not store one per elapsed
  // period, so five missed periods give one tick.
  EXPECT_EQ(ticks, 1);

  Sleep(300);  // a tick is due again
  timer.stop();
  pumpPending(m_system);
  EXPECT_EQ(ticks, 1);
}

INSTANTIATE_TEST_SUITE_P(Win32, Timers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Own" : "Window"; });

TEST_F(Controls, AnOwnTimersTickWaitsForTheRunningHandlerAndGoesWithTheTimer) {
  std::unique_ptr<platform::Timer> timer = m_factory.createTimer();
  int ticks = 0;
  timer->onTick([&] { ++ticks; });
  timer->start(std::chrono::milliseconds(20));
  // A WM_TIMER handled while a handler runs: its tick waits in the gate. `then` runs after it.
  const auto tickDuringAHandler = [&](const std::function<void()>& then) {
    m_system.gate().raise(nullptr, [&] {
      // Five times the period, so a WM_TIMER is certainly due for the PeekMessageW below, which
      // does not wait for one.
      Sleep(100);
      MSG message;
      ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
      DispatchMessageW(&message);
      // The message has been dispatched, yet the handler has not run, because the gate is still
      // inside raise.
      EXPECT_EQ(ticks, 0);
      then();
    });
  };
  tickDuringAHandler([] {});
  pumpPending(m_system);
  // At least one, not exactly one: the timer is still running, and another period may end while
  // pumping.
  EXPECT_GE(ticks, 1);

  ticks = 0;
  // The restart begins a new period, so the second round does not depend on what the first left
  // due.
  timer->stop();
  timer->start(std::chrono::milliseconds(20));
  // Destroys the timer while its tick is waiting in the gate. That tick must go with it: none may
  // arrive once the handler has returned, however long the pump runs.
  tickDuringAHandler([&] { timer.reset(); });
  pumpFor(m_system, std::chrono::milliseconds(100));
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace orven::test::win32
