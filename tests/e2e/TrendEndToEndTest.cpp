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
#include <set>
#include <string>
#include <vector>

#include "meter/RegisterMap.h"
#include "session/ReadingCsv.h"
#include "support/ToolDriver.h"

namespace orven {
namespace {

using session::TrendQuantity;
using session::TrendSpan;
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
