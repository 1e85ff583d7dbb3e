// The main window as the program starts it: every control of the layout in its initial state,
// the window-created handler, centring, Esc, and the run from start to shut-down.

#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include "app/MainWindowLayout.h"
#include "app/Program.h"
#include "session/Selections.h"
#include "support/AppHarness.h"
#include "text/Conversions.h"

namespace orven::app {
namespace {

using test::App;

// The layout table is the reference: the window must hold one control per entry, in the same
// order, because control i is compared with entry i. Inserting or moving a control in only one of
// the two shifts every later comparison.
TEST(MainWindowTest, CreatesEveryControlOfTheLayoutInStackingOrder) {
  App app;
  const auto& controls = app.window().controls();
  // The loop below indexes the layout by the window's count, so a different count has to end the
  // test here.
  ASSERT_EQ(controls.size(), layout::kControls.size());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const platform::ControlLayout& want = *layout::kControls[i];
    const platform::ControlLayout& got = controls[i]->spec();
    // Puts the control's name into each failure message, which otherwise would not tell which pass
    // of the loop failed.
    SCOPED_TRACE(std::string(want.name));
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.geometry, want.geometry);
    EXPECT_EQ(got.shown, want.shown);
  }
  EXPECT_EQ(app.window().spec().caption,
            "ORVEN_M42 High Precision Digital Meter For Modbus v2021.9.28");
  // CentringTest's expected positions are worked out from this outer size, so a change here
  // changes them too.
  EXPECT_EQ(app.window().spec().outer, (platform::Size{775, 614}));
  EXPECT_EQ(app.window().spec().client, (platform::Size{769, 585}));
}

// The indicator's colours as the window has always shown them (before they were named, the
// COLORREF numbers 0, 8421504, 65280 and 255: red is the low byte).
TEST(MainWindowTest, TheIndicatorShowsEachLinkStateInItsColour) {
  constexpr struct {
    session::LinkState state;
    platform::Colour colour;
  } kCases[] = {{session::LinkState::NeverConnected, platform::rgb(0, 0, 0)},
                {session::LinkState::Closed, platform::rgb(128, 128, 128)},
                {session::LinkState::Answered, platform::rgb(0, 255, 0)},
                {session::LinkState::Waiting, platform::rgb(255, 0, 0)}};
  for (const auto& c : kCases) {
    // The state is printed as a number to tell the cases apart when one fails.
    EXPECT_EQ(layout::indicatorColour(c.state), c.colour)
        << "link state " << static_cast<int>(c.state);
  }
  // The fill in the layout has to equal the NeverConnected colour, since it is what the indicator
  // shows before any link state is applied.
  EXPECT_EQ(layout::kLinkIndicator.fill, platform::rgb(0, 0, 0));
}

// Nothing is clicked and no time passes, so these values come from start-up alone. No timer runs
// and the port is closed until the user acts.
TEST(MainWindowTest, StartsInItsInitialState) {
  App app;
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorBlack);
  EXPECT_EQ(app.button("联机按钮").caption(), "Connect");
  EXPECT_EQ(app.combo("波特率").text(), "9600");
  EXPECT_EQ(app.combo("设备ID").text(), "1");
  EXPECT_EQ(app.combo("串口号").text(), "1");
  EXPECT_EQ(app.edit("隔几秒").text(), "3");
  EXPECT_FALSE(app.check("自动读取选择框").isChecked());
  EXPECT_EQ(app.list().rowCount(), 0);
  EXPECT_FALSE(app.pollingTimer().isRunning());
  EXPECT_FALSE(app.followUpTimer().isRunning());
  EXPECT_FALSE(app.serial().isOpen());
  EXPECT_EQ(app.fake.windows.flatThemeFrame(), platform::rgb(123, 158, 189));
  EXPECT_TRUE(app.window().isShown());
}

TEST(MainWindowTest, PasswordBoxHoldsTheConfiguredAccessCode) {
  App byDefault;
  EXPECT_EQ(byDefault.edit("密码框").text(), session::kDefaultAccessCode);
  // The setting is stored through App's set-up function because the box is already filled once the
  // constructor returns.
  App configured(
      [](fake::FakePlatform& f) { f.settings.set("Software\\ORVEN_G7", "Access_code", "4711"); });
  EXPECT_EQ(configured.edit("密码框").text(), "4711");
}

// A screen size and the top left corner expected for the window on it.
struct Centring {
  platform::Size screen;
  int x;
  int y;
};

class CentringTest : public ::testing::TestWithParam<Centring> {};

TEST_P(CentringTest, WindowIsCentredByIntegerDivision) {
  App app([](fake::FakePlatform& f) { f.windows.setScreenSize(GetParam().screen); });
  // The position is optional and is dereferenced below, so the test must stop here if the window
  // was never placed.
  ASSERT_TRUE(app.window().position().has_value());
  EXPECT_EQ(app.window().position()->x, GetParam().x);
  EXPECT_EQ(app.window().position()->y, GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(Screens, CentringTest,
                         ::testing::Values(Centring{{1920, 1080}, 572, 233},
                                           Centring{{1366, 768}, 295, 77},
                                           Centring{{776, 615}, 0, 0},
                                           Centring{{800, 600}, 12, -7}),
                         [](const auto& p) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, hence the "x" between the numbers.
                           return "Screen" + std::to_string(p.param.screen.width) + "x" +
                                  std::to_string(p.param.screen.height);
                         });

TEST(MainWindowTest, EscClosesTheWindow) {
  App app;
  app.window().pressEscape();
  EXPECT_TRUE(app.window().isClosed());
}

TEST(MainWindowTest, ComListToolTipNamesTheDevice) {
  // Paths are set by port number, while userSelect below takes a position counted from zero:
  // position 3 is COM4. An empty path is shown as "no device".
  App app([](fake::FakePlatform& f) {
    f.ports.setDevicePath(4, "/dev/ttyUSB3");
    f.ports.setDevicePath(5, "");
  });
  app.combo("串口号").userSelect(3);
  EXPECT_EQ(app.combo("串口号").toolTip(), "COM4: /dev/ttyUSB3");
  app.combo("串口号").userSelect(4);
  EXPECT_EQ(app.combo("串口号").toolTip(), "COM5: no device");
}

TEST(ProgramTest, RunsUntilTheWindowClosesAndReturnsZero) {
  fake::FakePlatform fake;
  bool ran = false;
  // The callback takes the place of the message loop, so its checks see the window while the
  // program runs. Esc is what ends the run.
  fake.windows.onRun([&] {
    ran = true;
    EXPECT_TRUE(fake.window().isShown());
    fake.window().pressEscape();
  });
  EXPECT_EQ(runProgram(fake.platform()), 0);
  // Without this check the test would pass even if the callback, and the expectation in it, had
  // never run.
  EXPECT_TRUE(ran);
  // The window is gone with the run: nothing writes settings at shut-down.
  EXPECT_EQ(fake.settings.writeCount(), 0);
}

}  // namespace
}  // namespace orven::app

namespace orven::app {
namespace {

// The command-line tool takes the baud rates the window lists; both must list the same.
TEST(MainWindowTest, TheBaudListIsTheSessionsBaudRates) {
  // Equal sizes keep the index below valid for both lists. The loop then compares position by
  // position, so the order must match as well as the rates.
  ASSERT_EQ(layout::kBaudItems.size(), session::kBaudRates.size());
  for (std::size_t i = 0; i < session::kBaudRates.size(); ++i) {
    EXPECT_EQ(text::textToInteger(layout::kBaudItems[i].text), session::kBaudRates[i]);
  }
}

}  // namespace
}  // namespace orven::app
