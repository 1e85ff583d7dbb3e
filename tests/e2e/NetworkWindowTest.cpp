// The window over a network line: COM1 mapped to ser2net in front of the virtual meter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "Ser2netProcess.h"
#include "support/ToolDriver.h"

namespace orven {
namespace {

using sim::test::Ser2netProcess;
using test::ToolDriver;

// Drives the window through a server outage and judges the link by the indicator's tooltip and by
// new table rows. The helper sends the tooltip event itself, so no real mouse is needed. The test
// maps COM1 to the server, links and polls, stops the server until the tooltip reports the loss,
// then restarts it and expects rows again without a click.
void hoverIndicator(ToolDriver& tool) {
  QWidget* indicator = tool.widget<QWidget>("外形框1");
  ASSERT_NE(indicator, nullptr);
  QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), indicator->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(indicator, &hover);
}

TEST(NetworkWindowTest, AServerThatGoesAndReturnsIsReconnectedWithoutAClick) {
  if (!Ser2netProcess::available()) {
    GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
  }
  // The meter answers only at 19200 baud, which only the RFC 2217 option sets on its terminal.
  ToolDriver tool({"--static", "--only-own-baud", "--baud", "19200"});
  ASSERT_EQ(tool.startError(), "");
  Ser2netProcess server(tool.link(), Ser2netProcess::Accepter::Rfc2217);
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(tool.mapCom1(server.url()));
  ASSERT_TRUE(tool.selectBaud(19200));
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.pollEvery("0.25"));
  ASSERT_TRUE(tool.waitForRefresh(tool.rowsInserted())) << "no reply over the network line";

  server.stop();
  // Hovers again on each pass, because a tip shown earlier would keep its old text.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        hoverIndicator(tool);
        return QToolTip::isVisible() && QToolTip::text().contains("the device is gone");
      },
      test::kWaitMs));
  EXPECT_TRUE(QToolTip::text().startsWith("COM1 (" + QString::fromStdString(server.url()) + ")"))
      << QToolTip::text().toStdString();

  // Counted before the restart, so the refresh awaited below has to come from the new connection.
  const int rows = tool.rowsInserted();
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(tool.waitForRefresh(rows)) << "not reconnected, or polling stopped";
  hoverIndicator(tool);
  // Qt hides a tooltip after a short delay, so its disappearance is waited for.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); })) << "still a tooltip";
}

}  // namespace
}  // namespace orven
