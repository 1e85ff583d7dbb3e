// The Connect / DisConnect button and the colours of the link indicator.

#include "app/MainWindowLayout.h"

#include <gtest/gtest.h>

#include "support/AppHarness.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using test::App;

TEST(LinkControlTest, ConnectOpensTheChosenPortAtTheChosenBaudRate) {
  App app;
  app.combo("串口号").userSelect(2);  // "3"
  app.combo("波特率").userSelect(4);  // "19200"
  app.connect();
  ASSERT_EQ(app.serial().opens().size(), 1U);
  EXPECT_EQ(app.serial().opens()[0].path, "COM3");
  EXPECT_EQ(app.serial().opens()[0].settings.baudRate, 19200);
  EXPECT_TRUE(app.serial().isOpen());
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGreen);
  EXPECT_EQ(app.button("联机按钮").caption(), "DisConnect");
  EXPECT_EQ(app.fake.settings.get("Software\\ORVEN_G7", "Modbus_com"), "2");
}

TEST(LinkControlTest, AFailedOpenTurnsRedAndTheNextClickCloses) {
  App app;
  app.serial().refuseOpen(true);
  app.connect();
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
  EXPECT_EQ(app.button("联机按钮").caption(), "DisConnect");
  app.connect();
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGrey);
  EXPECT_EQ(app.button("联机按钮").caption(), "Connect");
}

// After a failed Connect the indicator's tooltip names the device and why it did not open, in
// the command-line tool's words; the failed Connect behaves as before, and DisConnect clears it.
TEST(LinkControlTest, TheIndicatorsToolTipSaysWhyConnectFailed) {
  using Cause = platform::OpenFailure::Cause;
  const std::string dialout =
      "permission denied; add your user to the dialout group (sudo usermod -aG dialout $USER) "
      "and log in again";
  // Built by appending: GCC 12 warns falsely (bug 105329) about a literal added to a string.
  std::string deniedTip = "cannot open COM3 (/dev/ttyUSB2): ";
  deniedTip += dialout;
  // The failures as named values: GCC 12 warns falsely of uninitialised strings when they are
  // built inside the table.
  const platform::OpenFailure denied{Cause::PermissionDenied, dialout};
  const platform::OpenFailure heldByMinicom{Cause::Busy, "in use by minicom (pid 4711)"};
  const platform::OpenFailure held{Cause::Busy, "in use by another program"};
  const platform::OpenFailure unknown{};
  const struct {
    const char* path;  // of COM3; empty: COM3 names no device
    platform::OpenFailure failure;
    std::string toolTip;
  } cases[] = {
      {"/dev/ttyUSB2", denied, deniedTip},
      {"/dev/ttyUSB2", heldByMinicom,
       "cannot open COM3 (/dev/ttyUSB2): in use by minicom (pid 4711)"},
      {"/dev/ttyUSB2", held, "cannot open COM3 (/dev/ttyUSB2): in use by another program"},
      {"/dev/ttyUSB2", unknown, "cannot open COM3 (/dev/ttyUSB2): the device could not be opened"},
      {"", denied, "COM3: no device is mapped to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toolTip);
    App app;
    app.fake.ports.setDevicePath(3, c.path);
    app.combo("串口号").userSelect(2);  // "3"
    app.serial().refuseOpen(true, c.failure);
    app.connect();
    EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
    EXPECT_EQ(app.button("联机按钮").caption(), "DisConnect");
    EXPECT_EQ(app.fake.settings.writeCount(), 0);
    EXPECT_EQ(app.indicator().toolTip(), c.toolTip);
    // The reason given at Connect, not what the device says later.
    app.serial().refuseOpen(true, {Cause::Missing, "no such device"});
    EXPECT_EQ(app.indicator().toolTip(), c.toolTip);
    app.connect();
    EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGrey);
    EXPECT_EQ(app.indicator().toolTip(), "");
  }
}

TEST(LinkControlTest, DisConnectClosesStopsPollingAndUnticksTheBox) {
  App app;
  app.connect();
  app.check("自动读取选择框").click();
  ASSERT_TRUE(app.pollingTimer().isRunning());
  int clicks = 0;
  app.check("自动读取选择框").onClicked([&] { ++clicks; });
  app.connect();
  EXPECT_FALSE(app.serial().isOpen());
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGrey);
  EXPECT_FALSE(app.pollingTimer().isRunning());
  EXPECT_FALSE(app.check("自动读取选择框").isChecked());
  EXPECT_EQ(clicks, 0);  // unticked by the program: no clicked event
  EXPECT_EQ(app.edit("隔几秒").text(), "3");
  // Opening again does not restart polling.
  app.connect();
  EXPECT_FALSE(app.pollingTimer().isRunning());
}

TEST(LinkControlTest, IndicatorStaysBlackUntilTheFirstConnect) {
  App app;
  app.advance(std::chrono::minutes(5));
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorBlack);
}

// COM3 is /dev/ttyUSB2, opened at 19200 baud; the meter answers every request.
class LostDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.fake.ports.setDevicePath(3, "/dev/ttyUSB2");
    app.attachMeter();
    app.combo("串口号").userSelect(2);  // "3"
    app.combo("波特率").userSelect(4);  // "19200"
    app.connect();
    ASSERT_EQ(app.indicator().fillColour(), layout::kIndicatorGreen);
    writesAtConnect = app.fake.settings.writeCount();
  }
  std::size_t opens() const { return app.serial().opens().size(); }

  App app;
  int writesAtConnect = 0;
};

TEST_F(LostDeviceTest, TheIndicatorsToolTipNamesTheLostDevice) {
  EXPECT_EQ(app.indicator().toolTip(), "");
  app.serial().vanish();
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
  EXPECT_EQ(app.button("联机按钮").caption(), "DisConnect");
  EXPECT_EQ(app.indicator().toolTip(),
            "COM3 (/dev/ttyUSB2): the device is gone; reconnecting when it returns");
}

TEST_F(LostDeviceTest, TheSamePathIsTriedOnceASecondUntilTheDeviceReturns) {
  app.serial().refuseOpen(true);  // unplugged: the path is missing
  app.advance(300ms);
  app.serial().vanish();
  // COM3 now names another device: the one that was open is waited for.
  app.fake.ports.setDevicePath(3, "/dev/ttyUSB3");
  const std::size_t before = opens();
  app.advance(999ms);
  EXPECT_EQ(opens(), before);
  app.advance(1ms);
  EXPECT_EQ(opens(), before + 1);
  app.advance(4000ms);
  EXPECT_EQ(opens(), before + 5);  // once a second, not more
  for (std::size_t i = before; i < opens(); ++i) {
    EXPECT_EQ(app.serial().opens()[i].path, "/dev/ttyUSB2");
    EXPECT_EQ(app.serial().opens()[i].settings.baudRate, 19200);
  }
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);

  app.serial().refuseOpen(false);  // plugged in again
  app.advance(1000ms);
  EXPECT_TRUE(app.serial().isOpen());
  EXPECT_EQ(opens(), before + 6);
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGreen);
  EXPECT_EQ(app.indicator().toolTip(), "");
  EXPECT_EQ(app.button("联机按钮").caption(), "DisConnect");
  EXPECT_FALSE(app.reopenTimer().isRunning());
  app.advance(std::chrono::minutes(1));
  EXPECT_EQ(opens(), before + 6);
  EXPECT_EQ(app.fake.settings.writeCount(), writesAtConnect);  // nothing saved again
}

TEST_F(LostDeviceTest, PollingGoesOnOnceTheDeviceIsBack) {
  app.edit("隔几秒").userSetText("0.5");
  app.check("自动读取选择框").click();
  app.advance(600ms);
  ASSERT_EQ(app.writes().size(), 1U);
  ASSERT_EQ(app.list().rowCount(), 42);

  app.serial().refuseOpen(true);
  app.serial().vanish();
  app.advance(2500ms);  // polls find the link down and send nothing
  EXPECT_EQ(app.writes().size(), 1U);

  app.meter().registers[3] = 4242;
  app.serial().refuseOpen(false);
  app.advance(1000ms);  // the check at 3600 ms opens, the poll at 4000 ms reads
  ASSERT_TRUE(app.serial().isOpen());
  EXPECT_EQ(app.writes().size(), 2U);
  EXPECT_EQ(app.writes().back(), test::readAllRequest());
  app.advance(100ms);
  EXPECT_EQ(app.data(3), "04242");
  EXPECT_TRUE(app.check("自动读取选择框").isChecked());
}

TEST_F(LostDeviceTest, DisConnectWhileLostClosesAndStopsTheChecks) {
  app.serial().refuseOpen(true);
  app.serial().vanish();
  app.advance(1500ms);
  const std::size_t before = opens();
  app.connect();  // the caption still reads DisConnect
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorGrey);
  EXPECT_EQ(app.button("联机按钮").caption(), "Connect");
  EXPECT_EQ(app.indicator().toolTip(), "");
  EXPECT_FALSE(app.reopenTimer().isRunning());
  app.serial().refuseOpen(false);
  app.advance(std::chrono::minutes(1));
  EXPECT_EQ(opens(), before);
  EXPECT_FALSE(app.serial().isOpen());
}

TEST(LinkControlTest, AFailedConnectIsNeverTriedAgain) {
  App app;
  app.serial().refuseOpen(true);
  app.connect();
  app.serial().refuseOpen(false);
  app.advance(std::chrono::minutes(1));
  EXPECT_EQ(app.serial().opens().size(), 1U);
  EXPECT_FALSE(app.reopenTimer().isRunning());
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
  // Why it failed, and no word of reconnecting.
  EXPECT_EQ(app.indicator().toolTip(), "cannot open COM1 (COM1): the device could not be opened");
}

}  // namespace
}  // namespace orven::app
