// The trend and the log on the real Qt window against the virtual meter with moving values:
// every decoded reply becomes a point of the trend and a line of the log, and the trend window
// draws the four quantities in their colours.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <fstream>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/TrendWindow.h"
#include "meter/RegisterMap.h"
#include "session/ReadingCsv.h"
#include "support/ToolDriver.h"

namespace orven {
namespace {

using session::TrendQuantity;
using session::TrendSpan;
using test::PaintCounter;
using test::ToolDriver;

// The moving meter, polled twice a second.
class TrendEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tool.startError(), "");
    ASSERT_TRUE(tool.click("联机按钮"));
    ASSERT_TRUE(tool.pollEvery("0.5"));
  }

  // The buckets of the one-minute span that hold a voltage reading.
  int voltagePoints() const {
    const session::TrendView view = tool.session().trend().view(TrendSpan::OneMinute, tool.now());
    const auto& points = view.lines[static_cast<std::size_t>(TrendQuantity::Voltage)].points;
    return static_cast<int>(std::count_if(points.begin(), points.end(),
                                          [](const session::TrendPoint& p) { return p.hasValue; }));
  }

  ToolDriver tool{{}};
};

TEST_F(TrendEndToEndTest, EachReplyIsAPointOfTheTrend) {
  std::vector<double> voltages;
  std::vector<int> points;
  tool.afterReply = [&] {
    voltages.push_back(tool.session().trend().latest(TrendQuantity::Voltage).value_or(-1));
    points.push_back(voltagePoints());
  };
  ASSERT_TRUE(tool.waitForRefreshes(0, 6));
  // Replies 0.5 s apart fall into buckets 0.1 s wide: one bucket each, from the first reply
  // on, the trend window never opened.
  std::vector<int> expected(points.size());
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(points, expected);
  // The values move, and the trend follows them.
  EXPECT_GT(std::set<double>(voltages.begin(), voltages.end()).size(), 1U);
  EXPECT_EQ(std::count(voltages.begin(), voltages.end(), -1), 0);
  const session::TrendView view = tool.session().trend().view(TrendSpan::OneMinute, tool.now());
  for (const session::TrendLine& line : view.lines) {
    EXPECT_TRUE(line.latest.has_value()) << line.reg;
  }
}

// Where a colour lies on a pane's white paper (the legend's texts lie on the window's grey):
// the rows from the first to the last such pixel, or none.
std::optional<std::pair<int, int>> rowsOnPaper(const QImage& image, QColor colour) {
  const QColor paper(255, 255, 255);
  std::optional<std::pair<int, int>> rows;
  for (int y = 1; y + 1 < image.height(); ++y) {
    for (int x = 1; x + 1 < image.width(); ++x) {
      if (image.pixelColor(x, y) != colour) {
        continue;
      }
      const bool onPaper =
          image.pixelColor(x - 1, y) == paper || image.pixelColor(x + 1, y) == paper ||
          image.pixelColor(x, y - 1) == paper || image.pixelColor(x, y + 1) == paper;
      if (onPaper) {
        rows = rows ? std::pair(rows->first, y) : std::pair(y, y);
      }
    }
  }
  return rows;
}

TEST_F(TrendEndToEndTest, TheTrendWindowDrawsTheFourCurvesInTheirColoursAsRepliesCome) {
  ASSERT_TRUE(tool.waitForRefreshes(0, 3));
  ASSERT_FALSE(tool.trendWindow() != nullptr && tool.trendWindow()->isVisible());
  ASSERT_TRUE(tool.chooseListMenuItem(QString::fromUtf8("&Trend\u2026")));
  QWidget* trend = tool.trendWindow();
  ASSERT_NE(trend, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(trend));
  EXPECT_TRUE(trend->isVisible());
  PaintCounter paints(*trend);
  const int since = tool.rowsInserted();
  ASSERT_TRUE(tool.waitForRefreshes(since, 3));
  const int replies = (tool.rowsInserted() - since) / meter::kRegisterCount;
  // A repaint for each reply, which the event loop brings soon after it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count >= replies; }, test::kWaitMs));

  const QImage image = trend->grab().toImage();
  // The history from before the window opened and the replies since: each quantity's curve in
  // its colour in its own pane, the panes stacked in order from voltage to temperature.
  int previousBottom = -1;
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    const platform::Colour c = app::kTrendColours[q];
    const QColor colour(c.red, c.green, c.blue);
    const std::optional<std::pair<int, int>> rows = rowsOnPaper(image, colour);
    ASSERT_TRUE(rows.has_value()) << "no curve of quantity " << q;
    EXPECT_GT(rows->first, previousBottom) << "quantity " << q;
    previousBottom = rows->second;
  }
}

TEST_F(TrendEndToEndTest, TheLogGetsALinePerReplyUnderTheCommandLineToolsHeader) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("log.csv"));
  ASSERT_TRUE(tool.waitForRefresh(0));
  tool.answerNextSaveDialog(path);
  ASSERT_TRUE(tool.chooseListMenuItem(QString::fromUtf8("&Log to CSV\u2026")));
  ASSERT_TRUE(QFile::exists(path));
  const int since = tool.rowsInserted();
  ASSERT_TRUE(tool.waitForRefreshes(since, 5));
  ASSERT_TRUE(tool.chooseListMenuItem(QStringLiteral("Stop logging")));
  const int logged = (tool.rowsInserted() - since) / meter::kRegisterCount;

  std::vector<int> registers(meter::kRegisterCount);
  std::iota(registers.begin(), registers.end(), 0);
  std::ifstream file(path.toStdString());
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line + "\n");
  }
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(logged) + 1);
  EXPECT_EQ(lines[0], session::logHeader(registers));
  std::set<std::string> times;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), meter::kRegisterCount) << i;
    times.insert(lines[i].substr(0, lines[i].find(',')));
  }
  EXPECT_EQ(times.size(), lines.size() - 1) << "each line its own reading";
}

}  // namespace
}  // namespace orven
