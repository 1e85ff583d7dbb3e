// The Connect / DisConnect button and the colours of the link indicator.

#include "app/MainWindowLayout.h"

#include <gtest/gtest.h>

#include "support/AppHarness.h"

namespace orven::app {
namespace {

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

}  // namespace
}  // namespace orven::app
