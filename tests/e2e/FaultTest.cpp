// The faults a real line produces, through the whole stack: whatever the meter sends, the list
// shows only the meter's true values, and the first good reply after a fault shows them again.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "support/ToolDriver.h"

namespace orven {
namespace {

using test::ToolDriver;

struct Fault {
  const char* name;
  std::vector<std::string> args;
};

class FaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultTest, NoWrongValueIsEverShown) {
  std::vector<std::string> args{"--static"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  // The list as each decoded reply left it, in order.
  std::vector<std::vector<std::string>> shown;
  ToolDriver tool(args);
  ASSERT_EQ(tool.startError(), "");
  tool.afterReply = [&] { shown.push_back(tool.contents()); };
  ASSERT_TRUE(tool.click("联机按钮"));
  // Seven reads, every third reply faulty. A read that stays unanswered is given more than the
  // reply time-out, so the next one goes out.
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(tool.click("读取数据"));
    tool.waitForRefresh(tool.rowsInserted(), 1300);
  }
  ASSERT_GE(shown.size(), 5U);  // the good replies, at least
  for (std::size_t i = 1; i < shown.size(); ++i) {
    ASSERT_EQ(shown[i].size(), shown[0].size());
    for (std::size_t c = 0; c < shown[0].size(); ++c) {
      EXPECT_EQ(shown[i][c], shown[0][c]) << "reply " << i;
    }
  }
  EXPECT_EQ(tool.contents(), shown[0]);
}

INSTANTIATE_TEST_SUITE_P(Line, FaultTest,
                         ::testing::Values(Fault{"BadCrc", {"--fault-bad-crc", "3"}},
                                           Fault{"NoReply", {"--fault-no-reply", "3"}},
                                           Fault{"StrayByte", {"--fault-stray-byte", "3"}},
                                           Fault{"ExceptionReply", {"--fault-exception", "3"}},
                                           Fault{"TruncatedReply", {"--fault-truncated", "3"}},
                                           // Arrives after the next read has gone out.
                                           Fault{"LateReply", {"--late", "1500", "3"}}),
                         [](const auto& p) { return std::string(p.param.name); });

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(UnplugTest, AVanishedMeterCostsNothingAndReconnectWorks) {
  ToolDriver tool({"--static"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.pollEvery("0.25"));
  ASSERT_TRUE(tool.waitForRefresh(tool.rowsInserted()));

  tool.stopSim();  // the adapter is pulled while the tool polls
  QTest::qWait(300);
  const double cpuBefore = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QTest::qWait(1000);
  const double cpuShare = (cpuSeconds() - cpuBefore) / (static_cast<double>(wall.elapsed()) / 1e3);
  // A port left spinning on its read error takes a whole core.
  EXPECT_LT(cpuShare, 0.2) << "the vanished device keeps the tool busy";

  tool.startSim({"--static"});  // plugged in again, same link path
  ASSERT_TRUE(tool.simRunning());
  ASSERT_TRUE(tool.click("联机按钮"));  // DisConnect
  ASSERT_TRUE(tool.click("联机按钮"));  // Connect
  const int before = tool.rowsInserted();
  ASSERT_TRUE(tool.click("读取数据"));
  EXPECT_TRUE(tool.waitForRefresh(before));
}

// The mouse rests on the link indicator: its tooltip shows, or one still shown goes.
void hoverIndicator(ToolDriver& tool) {
  QWidget* indicator = tool.widget<QWidget>("外形框1");
  ASSERT_NE(indicator, nullptr);
  QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), indicator->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(indicator, &hover);
}

TEST(UnplugTest, AMeterPluggedInAgainIsReopenedAndPollingGoesOn) {
  ToolDriver tool({"--static"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.pollEvery("0.25"));
  ASSERT_TRUE(tool.waitForRefresh(tool.rowsInserted()));
  const std::vector<std::string> before = tool.contents();

  tool.stopSim();  // unplugged: the line hangs up and its path is gone
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        hoverIndicator(tool);
        return QToolTip::isVisible() && QToolTip::text().contains("the device is gone");
      },
      test::kWaitMs));
  EXPECT_TRUE(QToolTip::text().startsWith("COM1 (" + QString::fromStdString(tool.link()) + ")"))
      << QToolTip::text().toStdString();
  EXPECT_TRUE(tool.connected());

  // Plugged in again at the same path; a meter with other values shows that its reply is new.
  const int rows = tool.rowsInserted();
  tool.startSim({"--static", "--seed", "2"});
  ASSERT_TRUE(tool.simRunning());
  ASSERT_TRUE(tool.waitForRefresh(rows)) << "not reopened, or polling stopped";
  EXPECT_NE(tool.contents(), before);
  hoverIndicator(tool);
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); })) << "still a tooltip";
  const QAbstractButton* polling = tool.widget<QAbstractButton>("自动读取选择框");
  ASSERT_NE(polling, nullptr);
  EXPECT_TRUE(polling->isChecked());
}

}  // namespace
}  // namespace orven
