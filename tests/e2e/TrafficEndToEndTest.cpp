// The traffic window on the real Qt window against the virtual meter with faults: every frame
// on the line becomes a row, the bad ones on their red tint, the list following the newest and
// holding still while paused.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "app/TrafficWindow.h"
#include "meter/FrameMeaning.h"
#include "support/ToolDriver.h"

namespace orven {
namespace {

using test::ToolDriver;

// The image's rows that hold `colour` somewhere.
int rowsWith(const QImage& image, platform::Colour c) {
  const QColor colour(c.red, c.green, c.blue);
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

class TrafficEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tool.startError(), "");
    ASSERT_TRUE(tool.click("联机按钮"));
    ASSERT_TRUE(tool.pollEvery("0.2"));
  }

  ToolDriver tool{{"--fault-bad-crc", "3", "--fault-exception", "4"}};
};

TEST_F(TrafficEndToEndTest, RowsBadFramesTintedFollowingTheNewestAndPauseHolds) {
  ASSERT_TRUE(tool.waitForRefreshes(0, 2));
  ASSERT_TRUE(tool.chooseListMenuItem(QString::fromUtf8("Tr&affic\u2026")));
  QWidget* traffic = tool.trafficWindow();
  ASSERT_NE(traffic, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(traffic));
  const session::FrameLog& log = tool.session().frameLog();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log.counts().badCrc >= 1 && log.counts().exceptions >= 1; }, test::kWaitMs));
  tool.runFor(300);

  // Every request and every answer is a frame, and each answer follows its request.
  const session::TrafficCounts counts = log.counts();
  const std::int64_t answered = counts.good + counts.badCrc + counts.exceptions + counts.lost;
  EXPECT_GE(answered, counts.sent - 1);  // the last request's answer may still be coming
  EXPECT_LE(answered, counts.sent);
  EXPECT_EQ(counts.strayBytes, 0);
  for (const session::LoggedFrame& frame : log.frames()) {
    if (frame.direction == session::FrameDirection::Received) {
      EXPECT_TRUE(frame.latency.has_value()) << meter::meaningText(frame.meaning);
    }
  }
  // The bad rows on their tint, in red; the others not.
  QImage image = traffic->grab().toImage();
  EXPECT_GT(rowsWith(image, app::kBadFrameBackground), 0);
  EXPECT_GT(rowsWith(image, app::kBadFrameText), 0);
  EXPECT_GT(rowsWith(image, app::kSentFrameText), 0);

  // Following: a new frame changes the picture.
  const int sent = static_cast<int>(log.counts().sent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.counts().sent > sent; }, test::kWaitMs));
  tool.runFor(300);
  const QImage following = traffic->grab().toImage();
  EXPECT_NE(following, image);

  // Paused (the Pause button is the first on top): the picture holds while frames come.
  QTest::mouseClick(traffic, Qt::LeftButton, {}, QPoint(14, 14));
  tool.runFor(300);
  const QImage held = traffic->grab().toImage();
  const int heldSent = static_cast<int>(log.counts().sent);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.counts().sent > heldSent + 1; }, test::kWaitMs));
  tool.runFor(300);
  EXPECT_EQ(traffic->grab().toImage(), held);
  QTest::mouseClick(traffic, Qt::LeftButton, {}, QPoint(14, 14));
  tool.runFor(300);
  EXPECT_NE(traffic->grab().toImage(), held);
}

}  // namespace
}  // namespace orven
