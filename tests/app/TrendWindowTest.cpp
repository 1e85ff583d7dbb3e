// The trend window: opened from the register list's menu, it shows the trend the session kept
// from the first reply on, repaints per reply while shown and only then, draws each quantity's
// curve in its own pane, breaks the line at a missed reply, and switches spans by button and
// key. Closing it changes nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/TrendWindow.h"
#include "support/AppHarness.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using fake::DrawCall;
using fake::FakeCanvas;
using fake::FakePlotWindow;
using platform::PlotPoint;
using session::TrendQuantity;
using session::TrendSpan;
using test::App;

constexpr int kTrendItem = 3;
constexpr platform::Colour kVoltage = kTrendColours[0];

platform::Colour colourOf(TrendQuantity q) {
  return kTrendColours[static_cast<std::size_t>(q)];
}

// The curve's line pieces of one colour, in drawing order: the polylines of more than two
// points or of two points not one above the other (a bucket's spread is a vertical stroke),
// and the small squares of points that join nothing, as pieces of their centre alone.
std::vector<std::vector<PlotPoint>> linePieces(const FakeCanvas& canvas, platform::Colour colour) {
  std::vector<std::vector<PlotPoint>> pieces;
  for (const DrawCall& call : canvas.calls()) {
    if (call.colour != colour) {
      continue;
    }
    if (call.kind == DrawCall::Kind::Polyline &&
        (call.points.size() > 2 ||
         (call.points.size() == 2 && call.points.front().x != call.points.back().x))) {
      pieces.push_back(call.points);
    } else if (call.kind == DrawCall::Kind::Fill && call.rect.width == 3 && call.rect.height == 3) {
      pieces.push_back({{call.rect.x + 1, call.rect.y + 1}});
    }
  }
  return pieces;
}

std::size_t pointsOf(const std::vector<std::vector<PlotPoint>>& pieces) {
  std::size_t n = 0;
  for (const auto& piece : pieces) {
    n += piece.size();
  }
  return n;
}

struct TickCase {
  const char* name;
  session::AxisRange axis;
  int maxCount;
  double step;
  int decimals;
  std::vector<double> values;
};

class AxisTicksTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(AxisTicksTest, RoundValuesInsideTheRange) {
  const TickCase& c = GetParam();
  const AxisTicks ticks = axisTicks(c.axis, c.maxCount);
  EXPECT_DOUBLE_EQ(ticks.step, c.step);
  EXPECT_EQ(ticks.decimals, c.decimals);
  ASSERT_EQ(ticks.values.size(), c.values.size());
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    EXPECT_NEAR(ticks.values[i], c.values[i], 1e-9) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Axes, AxisTicksTest,
    ::testing::Values(
        // 12.516 to 12.604 V padded: every 0.02 V, not 0.01 (nine lines).
        TickCase{
            "CentivoltSignal", {12.5116, 12.6084}, 6, 0.02, 2, {12.52, 12.54, 12.56, 12.58, 12.60}},
        TickCase{"CurrentAcrossZero", {-1.505, 7.405}, 6, 2, 0, {0, 2, 4, 6}},
        // A flat 24.2 ℃ widened by 5 % of its value.
        TickCase{"FlatTemperature", {22.99, 25.41}, 6, 0.5, 1, {23, 23.5, 24, 24.5, 25}},
        TickCase{"NegativeOnly",
                 {-0.0042, -0.0011},
                 6,
                 0.0005,
                 4,
                 {-0.004, -0.0035, -0.003, -0.0025, -0.002, -0.0015}},
        TickCase{"LargeValues", {1180, 4630}, 6, 1000, 0, {2000, 3000, 4000}},
        // Step 2 gives seven lines on the range's very ends, step 5 two: six of the seven.
        TickCase{"SevenOnTheEnds", {2, 14}, 6, 2, 0, {2, 4, 6, 8, 10, 12}},
        TickCase{"ShortPaneFewerLines", {0, 10}, 3, 5, 0, {0, 5, 10}},
        TickCase{"ZeroHeightNone", {3, 3}, 6, 1, 0, {}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// Over ranges from a thousandth to a hundred thousand, anywhere on the number line: always 3 to 6
// evenly spaced multiples of a 1-2-5 step, inside the range, none of them printed alike.
TEST(AxisTicksSweepTest, EveryRangeGetsThreeToSixRoundTicks) {
  for (double range = 1e-3; range < 1e5; range *= 1.0137) {
    for (const double offset : {-7.3, -1.0, 0.0, 0.37, 12.5, 1234.5}) {
      const session::AxisRange axis{offset * range, offset * range + range};
      for (int maxCount = 3; maxCount <= 6; ++maxCount) {
        const AxisTicks ticks = axisTicks(axis, maxCount);
        const std::string where = std::to_string(axis.low) + ".." + std::to_string(axis.high);
        ASSERT_GE(ticks.values.size(), 3u) << where;
        ASSERT_LE(ticks.values.size(), 6u) << where;
        const double mantissa = ticks.step / std::pow(10.0, std::floor(std::log10(ticks.step)));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                    std::abs(mantissa - 5) < 1e-9)
            << where << " step " << ticks.step;
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < ticks.values.size(); ++i) {
          const double v = ticks.values[i];
          EXPECT_GE(v, axis.low - 1e-9 * ticks.step) << where;
          EXPECT_LE(v, axis.high + 1e-9 * ticks.step) << where;
          EXPECT_NEAR(v / ticks.step, std::round(v / ticks.step), 1e-6) << where;
          if (i > 0) {
            EXPECT_NEAR(v - ticks.values[i - 1], ticks.step, 1e-9 * std::abs(v) + 1e-12) << where;
          }
          labels.push_back(axisLabel(v, ticks.decimals, ""));
        }
        EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end()) << where;
      }
    }
  }
}

TEST(AxisLabelTest, TheInfoColumnsFormWithoutMinusZero) {
  EXPECT_EQ(axisLabel(12.5, 2, "V"), "12.50V");
  EXPECT_EQ(axisLabel(-0.0000001, 2, "A"), "0.00A");
  EXPECT_EQ(axisLabel(24, 1, "\xE2\x84\x83"), "24.0\xE2\x84\x83");
  EXPECT_EQ(axisLabel(-2000, 0, ""), "-2000");
}

class TrendWindowTest : public ::testing::Test {
 protected:
  TrendWindowTest() {
    app.attachMeter();
    app.connect();
  }

  FakePlotWindow& plot() { return app.window().plotWindow(); }
  void openTrend() {
    app.list().rightClickOutsideRows();
    app.list().chooseMenuItem(kTrendItem);
  }
  // Polls every 0.25 s for `duration`, the meter's voltage rising by one step a reply.
  void pollRising(std::chrono::milliseconds duration) {
    app.edit("隔几秒").userSetText("0.25");
    app.check("自动读取选择框").click();
    for (auto t = 0ms; t < duration; t += 250ms) {
      app.advance(250ms);
      ++app.meter().registers[0x0003];
    }
    app.check("自动读取选择框").click();
    app.advance(250ms);
  }

  App app;
};

TEST_F(TrendWindowTest, OpensFromTheMenuWithTheHistoryKeptWhileClosed) {
  EXPECT_EQ(plot().layout().caption.substr(0, 5), "Trend");
  EXPECT_FALSE(plot().isShown());
  app.meter().registers[0x0003] = 1200;  // 12.00 V at two places
  pollRising(5s);
  const std::size_t readings = 20;

  openTrend();
  ASSERT_TRUE(plot().isShown());
  const FakeCanvas canvas = plot().paint();
  for (TrendQuantity q : {TrendQuantity::Voltage, TrendQuantity::Current, TrendQuantity::Power,
                          TrendQuantity::Temperature}) {
    // Every reply is one point: 0.25 s apart, each in its own 0.1 s bucket, all joined.
    const auto pieces = linePieces(canvas, colourOf(q));
    EXPECT_EQ(pieces.size(), 1u) << static_cast<int>(q);
    EXPECT_EQ(pointsOf(pieces), readings) << static_cast<int>(q);
  }
  // The voltage rose: each point lies higher than the one before, inside its pane.
  const auto voltage = linePieces(canvas, kVoltage).at(0);
  for (std::size_t i = 1; i < voltage.size(); ++i) {
    EXPECT_GT(voltage[i].x, voltage[i - 1].x);
    EXPECT_LT(voltage[i].y, voltage[i - 1].y);
  }
  // The latest values beside the panes are the last reply's texts, the axes carry the units.
  const std::string lastVoltage = app.list().cellText(0x0003, 1);
  EXPECT_EQ(lastVoltage, "12.19V");
  const auto latest = canvas.textStartingWith(lastVoltage);
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(latest->colour, kVoltage);
  // 12.00 to 12.19 V, widened by 5 % of the range on each side: labelled every 0.05 V.
  for (const char* label : {"12.00V", "12.05V", "12.10V", "12.15V"}) {
    EXPECT_TRUE(canvas.textStartingWith(label)) << label;
  }
  EXPECT_FALSE(canvas.textStartingWith("12.20V"));
}

TEST_F(TrendWindowTest, RepaintsPerReplyWhileShownAndChangesNothingWhenClosed) {
  openTrend();
  plot().paint();
  app.readData();
  EXPECT_FALSE(plot().paintPending()) << "asked before the reply came";
  app.advance(100ms);
  EXPECT_TRUE(plot().paintPending());
  const FakeCanvas shown = plot().paint();
  EXPECT_EQ(pointsOf(linePieces(shown, kVoltage)), 1u);

  plot().pressCloseBox();
  EXPECT_FALSE(plot().isShown());
  const std::size_t requests = app.writes().size();
  app.readData();
  app.advance(10s);
  EXPECT_FALSE(plot().paintPending());
  EXPECT_EQ(app.writes().size(), requests + 1);
  // Reopened, it shows both readings: the trend went on while it was closed.
  openTrend();
  EXPECT_EQ(pointsOf(linePieces(plot().paint(), kVoltage)), 2u);
}

// Once a minute of readings fills the span, a reply repaints only the panes whose picture it
// changed, none when it changed none, and the whole window when an axis moves.
TEST_F(TrendWindowTest, AReplyRepaintsOnlyThePanesItChanged) {
  std::uint16_t& current = app.meter().registers[0x0004];
  current = 100;
  openTrend();
  app.edit("隔几秒").userSetText("1");
  app.check("自动读取选择框").click();
  // Up to the next reply that asks for a paint, which comes (as on a screen) a moment after it.
  const auto nextReply = [&](std::uint16_t value) {
    current = value;
    for (int step = 0; step < 110 && !plot().paintPending(); ++step) {
      app.advance(10ms);
    }
    ASSERT_TRUE(plot().paintPending());
  };
  for (int i = 0; i < 61; ++i) {
    nextReply(100);
    plot().paint();
  }
  const std::size_t requests = app.writes().size();
  app.advance(1s);  // a reply of the same values
  EXPECT_EQ(app.writes().size(), requests + 1);
  EXPECT_FALSE(plot().paintPending());

  // The current alternates between two values for a minute: its axis then stays.
  for (int i = 0; i < 61; ++i) {
    nextReply(i % 2 == 0 ? 101 : 100);
    plot().paint();
  }
  nextReply(101);
  ASSERT_TRUE(plot().pendingAreas().has_value());
  EXPECT_EQ(plot().pendingAreas()->size(), 1u);
  const FakeCanvas some = plot().paint();
  EXPECT_FALSE(linePieces(some, colourOf(TrendQuantity::Current)).empty());
  EXPECT_TRUE(linePieces(some, kVoltage).empty());
  EXPECT_TRUE(some.textStartingWith(app.list().cellText(0x0004, 1)).has_value());

  nextReply(150);  // beyond the axis
  EXPECT_FALSE(plot().pendingAreas().has_value());
  EXPECT_FALSE(linePieces(plot().paint(), kVoltage).empty());
}

TEST_F(TrendWindowTest, TheTimeAxisMovesOnWhenNoReplyComes) {
  app.readData();
  app.advance(100ms);
  openTrend();
  const int x0 = linePieces(plot().paint(), kVoltage).at(0).at(0).x;
  app.advance(1s);
  EXPECT_FALSE(plot().paintPending()) << "repainted sooner than the refresh asks";
  app.advance(15s);
  ASSERT_TRUE(plot().paintPending());
  const int x1 = linePieces(plot().paint(), kVoltage).at(0).at(0).x;
  EXPECT_LT(x1, x0);
  // Closed, it asks for nothing more.
  plot().type(U'\x1b');
  EXPECT_FALSE(plot().isShown());
  app.advance(10s);
  EXPECT_FALSE(plot().paintPending());
}

// A paint shows the series as it is then: another reading in the bucket of the last paint, and
// the time moving into the next bucket, each show at the next paint.
TEST_F(TrendWindowTest, EachPaintShowsTheSeriesAsItIsThen) {
  openTrend();
  plot().type(U'2');  // ten minutes: a bucket a second
  app.meter().registers[0x0003] = 1200;
  // To the start of a second: both replies below fall in its bucket.
  app.advance(1000ms - app.fake.loop.now() % 1000ms);
  app.readData();
  app.advance(150ms);
  const auto first = linePieces(plot().paint(), kVoltage);
  ASSERT_EQ(pointsOf(first), 1u);

  app.meter().registers[0x0003] = 1300;
  app.readData();
  app.advance(150ms);
  ASSERT_LT(app.fake.loop.now() % 1000ms, 500ms) << "the second reply left the bucket";
  const auto second = linePieces(plot().paint(), kVoltage);
  ASSERT_EQ(pointsOf(second), 1u);
  EXPECT_NE(second.at(0).at(0).y, first.at(0).at(0).y) << "the second reading is not shown";

  app.advance(1s);
  const auto later = linePieces(plot().paint(), kVoltage);
  ASSERT_EQ(pointsOf(later), 1u);
  EXPECT_LT(later.at(0).at(0).x, second.at(0).at(0).x) << "the time axis did not move on";
}

TEST_F(TrendWindowTest, AMissedReplyBreaksTheLine) {
  openTrend();
  app.edit("隔几秒").userSetText("0.25");
  app.check("自动读取选择框").click();
  app.advance(1s);  // four replies
  app.meter().dropNext = 1;
  // The request at 1.25 s is lost; the ticks at 1.5, 1.75 and 2 s find it unanswered and send
  // nothing within the reply time-out, the one at 2.25 s sends again: four misses, then four
  // replies.
  app.advance(2s);
  app.check("自动读取选择框").click();
  app.advance(250ms);

  const FakeCanvas canvas = plot().paint();
  const auto pieces = linePieces(canvas, kVoltage);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 4u);
  EXPECT_EQ(pieces[1].size(), 4u);
  // The misses are shaded in every pane, between the two pieces.
  const int gapLeft = pieces[0].back().x;
  const int gapRight = pieces[1].front().x;
  const auto shading = canvas.callsIn(DrawCall::Kind::Fill, kTrendGapColour);
  EXPECT_EQ(shading.size(), 4 * session::kTrendQuantities);
  for (const DrawCall& fill : shading) {
    EXPECT_GT(fill.rect.x, gapLeft);
    EXPECT_LE(fill.rect.x + fill.rect.width, gapRight + 1);
  }
}

// Polling turned off for a while: nothing was missed, so nothing is shaded, but the readings on
// either side are not joined as if the value had ramped between them.
TEST_F(TrendWindowTest, APauseInPollingBreaksTheLineUnshaded) {
  openTrend();
  pollRising(1s);
  app.advance(5s);
  pollRising(1s);

  const FakeCanvas canvas = plot().paint();
  const auto pieces = linePieces(canvas, kVoltage);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 4u);
  EXPECT_EQ(pieces[1].size(), 4u);
  EXPECT_TRUE(canvas.callsIn(DrawCall::Kind::Fill, kTrendGapColour).empty());
}

// Each pane's labels sit on its horizontal grid lines, the temperature's with the list's ℃;
// the time labels sit under the vertical grid lines.
TEST_F(TrendWindowTest, LabelsSitOnTheirGridLines) {
  app.meter().registers[0x0003] = 1251;  // 12.51 V
  app.meter().registers[0x0005] = 242;   // 24.2 ℃
  pollRising(5s);
  openTrend();
  const FakeCanvas canvas = plot().paint();
  const auto grid = canvas.callsIn(DrawCall::Kind::Polyline, kTrendGridColour);
  const auto lineAt = [&](bool horizontal, int at) {
    return std::any_of(grid.begin(), grid.end(), [&](const DrawCall& g) {
      const PlotPoint a = g.points.front();
      const PlotPoint b = g.points.back();
      return horizontal ? a.y == b.y && std::abs(a.y - at) <= 1 : a.x == b.x && a.x == at;
    });
  };
  // 12.51 to 12.70 V padded: every 0.05 V.
  for (const char* label : {"12.55V", "12.60V", "12.65V", "12.70V"}) {
    const auto text = canvas.textStartingWith(label);
    ASSERT_TRUE(text) << label;
    EXPECT_TRUE(lineAt(true, text->points[0].y + FakeCanvas::kLineHeight / 2)) << label;
  }
  const std::string temperature = app.list().cellText(0x0005, 1);
  ASSERT_EQ(temperature, "+24.2\xE2\x84\x83");
  EXPECT_TRUE(canvas.textStartingWith(temperature));
  const auto flat = canvas.textStartingWith("24.0\xE2\x84\x83");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->colour, platform::rgb(0, 0, 0));

  for (const char* label : {"-45 s", "-30 s", "-15 s"}) {
    const auto text = canvas.textStartingWith(label);
    ASSERT_TRUE(text) << label;
    const int centre = text->points[0].x + 5 * FakeCanvas::kCharacterWidth / 2;
    EXPECT_TRUE(lineAt(false, centre) || lineAt(false, centre + 1) || lineAt(false, centre - 1))
        << label;
  }
  plot().type(U'2');
  const FakeCanvas tenMinutes = plot().paint();
  for (const char* label : {"-10 min", "-8 min", "-6 min", "-4 min", "-2 min", "now"}) {
    EXPECT_TRUE(tenMinutes.textStartingWith(label)) << label;
  }
}

TEST_F(TrendWindowTest, SpansSwitchByButtonAndKey) {
  app.readData();
  app.advance(100ms);
  openTrend();
  const FakeCanvas first = plot().paint();
  EXPECT_TRUE(first.textStartingWith("-60 s"));

  struct Step {
    std::function<void()> gesture;
    TrendSpan span;
    const char* startLabel;
  };
  const auto buttonCentre = [&](const char* label) {
    const auto text = plot().paint().textStartingWith(label);
    return PlotPoint{text->points[0].x + 2, text->points[0].y + 2};
  };
  const std::vector<Step> steps{
      {[&] { plot().click(buttonCentre("10 min")); }, TrendSpan::TenMinutes, "-10 min"},
      {[&] { plot().type(U'3'); }, TrendSpan::SixtyMinutes, "-60 min"},
      {[&] {
         plot().click({1, 1});
       },
       TrendSpan::SixtyMinutes, "-60 min"},  // beside the buttons
      {[&] { plot().type(U'9'); }, TrendSpan::SixtyMinutes, "-60 min"},
      {[&] { plot().type(U'1'); }, TrendSpan::OneMinute, "-60 s"},
      {[&] { plot().click(buttonCentre("60 min")); }, TrendSpan::SixtyMinutes, "-60 min"},
  };
  for (const Step& step : steps) {
    step.gesture();
    const FakeCanvas canvas = plot().paint();
    EXPECT_TRUE(canvas.textStartingWith(step.startLabel)) << step.startLabel;
    // One reading in every span, drawn once.
    EXPECT_EQ(pointsOf(linePieces(canvas, kVoltage)), 1u);
  }
}

TEST_F(TrendWindowTest, AWindowWithoutReadingsSaysSoAndAnySizeDrawsInside) {
  openTrend();
  const FakeCanvas empty = plot().paint();
  EXPECT_TRUE(empty.textStartingWith("no reading"));
  EXPECT_TRUE(linePieces(empty, kVoltage).empty());

  app.readData();
  app.advance(100ms);
  for (platform::PlotSize size : {platform::PlotSize{100, 50}, platform::PlotSize{420, 300},
                                  platform::PlotSize{1920, 1000}}) {
    plot().resize(size);
    const FakeCanvas canvas = plot().paint();
    const platform::PlotSize client = plot().clientSize();
    for (const DrawCall& call : canvas.calls()) {
      for (const PlotPoint& p : call.points) {
        EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < client.width && p.y < client.height)
            << size.width << "x" << size.height << ": " << call.text << " at " << p.x << "," << p.y;
      }
    }
    EXPECT_EQ(pointsOf(linePieces(canvas, kVoltage)), 1u);
  }
}

}  // namespace
}  // namespace orven::app
