// The trend's series on their own: buckets and their boundaries in each span, what each span
// shows, gaps and joins, axis ranges, and memory that stays fixed over a week of polling.

#include "session/TrendSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orven::session {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A decoded reply with voltage `v`; current, power and temperature follow from it so that each
// quantity is told apart.
void setReading(meter::RegisterRows& rows, double v) {
  rows[0x0003].value = v;
  rows[0x0004].value = v / 10;
  rows[0x0006].value = v * 2;
  rows[0x0005].value = -v;
}

meter::RegisterRows reading(double v) {
  meter::RegisterRows rows{};
  setReading(rows, v);
  return rows;
}

const TrendLine& voltage(const TrendView& view) {
  return view.lines[static_cast<std::size_t>(TrendQuantity::Voltage)];
}

// The buckets of a view's voltage line that hold a value.
std::vector<TrendPoint> valued(const TrendView& view) {
  std::vector<TrendPoint> points;
  for (const TrendPoint& p : voltage(view).points) {
    if (p.hasValue) {
      points.push_back(p);
    }
  }
  return points;
}

struct SpanCase {
  TrendSpan span;
  milliseconds length;
  milliseconds bucket;
};

class TrendSpanTest : public ::testing::TestWithParam<SpanCase> {};

// Readings at the first and last millisecond of one bucket land in it; the next millisecond
// opens the next bucket.
TEST_P(TrendSpanTest, ABucketKeepsMinMaxAndLastOfItsOwnTimeOnly) {
  const SpanCase& c = GetParam();
  EXPECT_EQ(TrendSeries::spanLength(c.span), c.length);
  EXPECT_EQ(TrendSeries::bucketWidth(c.span), c.bucket);
  const milliseconds t0 = 1000 * c.bucket;
  TrendSeries trend;
  trend.addReading(t0 - 1ms, reading(100));
  trend.addReading(t0, reading(5));
  trend.addReading(t0 + c.bucket / 3, reading(2));
  trend.addReading(t0 + c.bucket / 2, reading(7));
  trend.addReading(t0 + c.bucket - 1ms, reading(4));
  trend.addReading(t0 + c.bucket, reading(9));

  const TrendView view = trend.view(c.span, t0 + c.bucket);
  EXPECT_EQ(view.bucketWidth, c.bucket);
  EXPECT_EQ(view.start + c.length, t0 + 2 * c.bucket);
  const std::vector<TrendPoint>& points = voltage(view).points;
  ASSERT_EQ(points.size(), TrendSeries::kBuckets);
  const TrendPoint& before = points[TrendSeries::kBuckets - 3];
  const TrendPoint& inside = points[TrendSeries::kBuckets - 2];
  const TrendPoint& after = points[TrendSeries::kBuckets - 1];
  EXPECT_EQ(before.start, t0 - c.bucket);
  EXPECT_EQ(before.last, 100);
  EXPECT_EQ(inside.start, t0);
  EXPECT_TRUE(inside.hasValue);
  EXPECT_EQ(inside.min, 2);
  EXPECT_EQ(inside.max, 7);
  EXPECT_EQ(inside.last, 4);
  EXPECT_EQ(after.min, 9);
  EXPECT_EQ(after.last, 9);
  EXPECT_TRUE(inside.joined);
  EXPECT_TRUE(after.joined);
  // The other quantities are kept apart, each from its own register.
  const TrendPoint& temperature =
      view.lines[static_cast<std::size_t>(TrendQuantity::Temperature)].points[598];
  EXPECT_EQ(temperature.min, -7);
  EXPECT_EQ(temperature.max, -2);
  EXPECT_EQ(view.lines[static_cast<std::size_t>(TrendQuantity::Power)].points[598].max, 14);
  EXPECT_EQ(view.lines[static_cast<std::size_t>(TrendQuantity::Current)].points[598].last, 0.4);
}

std::string spanName(const ::testing::TestParamInfo<SpanCase>& p) {
  const char* const spans[] = {"OneMinute", "TenMinutes", "SixtyMinutes"};
  return spans[static_cast<int>(p.param.span)];
}

INSTANTIATE_TEST_SUITE_P(Spans, TrendSpanTest,
                         ::testing::Values(SpanCase{TrendSpan::OneMinute, 1min, 100ms},
                                           SpanCase{TrendSpan::TenMinutes, 10min, 1s},
                                           SpanCase{TrendSpan::SixtyMinutes, 60min, 6s}),
                         &spanName);

TEST(TrendSeriesTest, EachSpanShowsItsOwnStretchOfTime) {
  TrendSeries trend;
  trend.addReading(0min, reading(1));
  trend.addReading(35min, reading(2));
  trend.addReading(57min, reading(3));
  trend.addReading(59min + 30s, reading(4));
  const milliseconds now = 60min - 1ms;

  const auto lasts = [&](TrendSpan span) {
    std::vector<double> values;
    for (const TrendPoint& p : valued(trend.view(span, now))) {
      values.push_back(p.last);
    }
    return values;
  };
  EXPECT_EQ(lasts(TrendSpan::OneMinute), (std::vector<double>{4}));
  EXPECT_EQ(lasts(TrendSpan::TenMinutes), (std::vector<double>{3, 4}));
  EXPECT_EQ(lasts(TrendSpan::SixtyMinutes), (std::vector<double>{1, 2, 3, 4}));
  // An hour on, the first reading has left the longest span too; the latest value stays.
  EXPECT_EQ(valued(trend.view(TrendSpan::SixtyMinutes, 60min)).front().last, 2);
  EXPECT_EQ(trend.latest(TrendQuantity::Voltage), 4);
  EXPECT_EQ(voltage(trend.view(TrendSpan::OneMinute, 3h)).latest, 4);
  EXPECT_TRUE(valued(trend.view(TrendSpan::SixtyMinutes, 3h)).empty());
}

// Polling every 250 ms: one poll brings no reply, noticed when the next one begins.
TEST(TrendSeriesTest, AMissedPollBreaksTheLineInEverySpan) {
  TrendSeries trend;
  trend.addMiss(0ms);  // before the first reading: not part of the trend
  trend.addReading(250ms, reading(1));
  trend.addReading(500ms, reading(2));
  trend.addMiss(1000ms);
  trend.addReading(1250ms, reading(3));
  trend.addReading(1500ms, reading(4));

  const TrendView minute = trend.view(TrendSpan::OneMinute, 1500ms);
  const std::vector<TrendPoint> points = valued(minute);
  ASSERT_EQ(points.size(), 4U);
  EXPECT_FALSE(points[0].joined);
  EXPECT_TRUE(points[1].joined);  // across the empty buckets between two polls
  EXPECT_FALSE(points[2].joined);
  EXPECT_TRUE(points[3].joined);
  std::vector<milliseconds> gaps;
  for (const TrendPoint& p : voltage(minute).points) {
    if (p.gap) {
      gaps.push_back(p.start);
    }
  }
  EXPECT_EQ(gaps, (std::vector<milliseconds>{1000ms}));

  // In a 6 s bucket the miss lies among the readings: the bucket is marked, nothing else joins.
  trend.setPollingPeriod(4500ms);
  trend.addReading(6s, reading(5));
  const std::vector<TrendPoint> hour = valued(trend.view(TrendSpan::SixtyMinutes, 6s));
  ASSERT_EQ(hour.size(), 2U);
  EXPECT_TRUE(hour[0].gap);
  EXPECT_EQ(hour[0].min, 1);
  EXPECT_EQ(hour[0].max, 4);
  EXPECT_TRUE(hour[1].joined);

  // A miss after a bucket's last reading keeps the next bucket from joining it.
  trend.addMiss(6s + 250ms);
  trend.addReading(12s, reading(6));
  EXPECT_FALSE(valued(trend.view(TrendSpan::SixtyMinutes, 12s)).back().joined);
}

// A stretch without any read: the polling period before it, the one set after the first
// reading (-1ms: left as it was), how long until the next reading, and whether the line joins.
struct PauseCase {
  const char* name;
  milliseconds periodBefore;
  milliseconds periodAfter;
  milliseconds stretch;
  bool joined;
};

class TrendPauseTest : public ::testing::TestWithParam<PauseCase> {};

// Neither reading is shaded however long the stretch: nothing was missed.
TEST_P(TrendPauseTest, AStretchLongerThanReadsComeBreaksTheLineUnshaded) {
  const PauseCase& c = GetParam();
  TrendSeries trend;
  trend.setPollingPeriod(c.periodBefore);
  trend.addReading(10s, reading(1));
  if (c.periodAfter >= 0ms) {
    trend.setPollingPeriod(c.periodAfter);
  }
  trend.addReading(10s + c.stretch, reading(2));
  for (TrendSpan span : {TrendSpan::OneMinute, TrendSpan::TenMinutes}) {
    const TrendView view = trend.view(span, 10s + c.stretch);
    const std::vector<TrendPoint> points = valued(view);
    ASSERT_EQ(points.size(), 2U);
    EXPECT_EQ(points[1].joined, c.joined);
    for (const TrendLine& line : view.lines) {
      EXPECT_TRUE(std::none_of(line.points.begin(), line.points.end(),
                               [](const TrendPoint& p) { return p.gap; }));
      EXPECT_EQ(std::count_if(line.points.begin(), line.points.end(),
                              [](const TrendPoint& p) { return p.joined; }),
                c.joined ? 1 : 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, TrendPauseTest,
    ::testing::Values(PauseCase{"NotPollingWithinThreeSeconds", 0ms, -1ms, 3s, true},
                      PauseCase{"NotPollingOverThreeSeconds", 0ms, -1ms, 3001ms, false},
                      PauseCase{"PollingWithinTwoPeriods", 1s, -1ms, 2s, true},
                      PauseCase{"PollingOverTwoPeriods", 1s, -1ms, 2001ms, false},
                      PauseCase{"SlowPollingBridgesLongerThanThreeSeconds", 10s, -1ms, 19s, true},
                      PauseCase{"PollingStoppedForAnEdit", 250ms, 0ms, 10s, false},
                      PauseCase{"PollingStoppedBridgesThreeSeconds", 250ms, 0ms, 2500ms, true},
                      PauseCase{"PollingStartedAfterAManualRead", 0ms, 1s, 2500ms, true},
                      PauseCase{"FasterPollingAfterASlowPoll", 5s, 250ms, 4s, true}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

// A miss is a read as well: misses every period keep the stretch short, and only they break the
// line, shaded; without them the same stretch is a pause.
TEST(TrendSeriesTest, MissesEveryPeriodAreNoPause) {
  TrendSeries trend;
  trend.setPollingPeriod(1s);
  trend.addReading(0ms, reading(1));
  for (milliseconds t = 1s; t <= 5s; t += 1s) {
    trend.addMiss(t);
  }
  trend.addReading(5100ms, reading(2));
  trend.addReading(6100ms, reading(3));
  const TrendView view = trend.view(TrendSpan::OneMinute, 6100ms);
  const std::vector<TrendPoint> points = valued(view);
  ASSERT_EQ(points.size(), 3U);
  EXPECT_FALSE(points[1].joined);
  EXPECT_TRUE(points[2].joined);
  EXPECT_EQ(std::count_if(voltage(view).points.begin(), voltage(view).points.end(),
                          [](const TrendPoint& p) { return p.gap; }),
            5);
}

TEST(TrendSeriesTest, AnAxisSpansTheVisibleValuesAndNeverHasZeroHeight) {
  TrendSeries trend;
  const AxisRange empty = voltage(trend.view(TrendSpan::OneMinute, 0ms)).axis;
  EXPECT_LT(empty.low, empty.high);

  trend.addReading(0s, reading(500));  // out of the minute shown below
  trend.addReading(2min, reading(10));
  trend.addReading(2min + 1s, reading(20));
  const TrendView view = trend.view(TrendSpan::OneMinute, 2min + 1s);
  const AxisRange range = voltage(view).axis;
  EXPECT_LT(range.low, 10);
  EXPECT_GT(range.low, 9);
  EXPECT_GT(range.high, 20);
  EXPECT_LT(range.high, 21);
  EXPECT_EQ(voltage(view).unit, "V");
  EXPECT_EQ(view.lines[static_cast<std::size_t>(TrendQuantity::Current)].unit, "A");
  EXPECT_EQ(view.lines[static_cast<std::size_t>(TrendQuantity::Power)].unit, "W");
  EXPECT_EQ(view.lines[static_cast<std::size_t>(TrendQuantity::Temperature)].unit, "℃");

  for (const double flat : {0.0, 12.5, -40.0}) {
    TrendSeries still;
    still.addReading(0s, reading(flat));
    still.addReading(1s, reading(flat));
    const AxisRange axis = voltage(still.view(TrendSpan::OneMinute, 1s)).axis;
    EXPECT_LT(axis.low, flat) << flat;
    EXPECT_GT(axis.high, flat) << flat;
  }
}

// A miss every 250 s among the readings, the last two 425 s and 175 s before the end.
TEST(TrendSeriesTest, AWeekOfPollingKeepsItsSizeAndItsLatestBuckets) {
  TrendSeries trend;
  const std::size_t footprint = trend.footprint();
  constexpr milliseconds kWeek = std::chrono::hours(24 * 7);
  meter::RegisterRows rows{};
  int n = 0;
  for (milliseconds t{0}; t <= kWeek; t += 250ms, ++n) {
    if (n % 1000 == 500) {
      trend.addMiss(t);
    } else {
      setReading(rows, n % 100);
      trend.addReading(t, rows);
    }
  }
  EXPECT_EQ(trend.footprint(), footprint);

  const TrendView minute = trend.view(TrendSpan::OneMinute, kWeek);
  EXPECT_EQ(minute.start, kWeek + 100ms - 1min);
  EXPECT_EQ(valued(minute).size(), 240U);  // one bucket in 2.5 of the last minute, no more
  EXPECT_EQ(valued(minute).back().last, (n - 1) % 100);
  const TrendView tenMinutes = trend.view(TrendSpan::TenMinutes, kWeek);
  EXPECT_EQ(valued(tenMinutes).size(), TrendSeries::kBuckets);
  std::vector<milliseconds> gaps;
  for (const TrendPoint& p : voltage(tenMinutes).points) {
    if (p.gap) {
      gaps.push_back(p.start);
    }
  }
  EXPECT_EQ(gaps, (std::vector<milliseconds>{kWeek - 425s, kWeek - 175s}));
  EXPECT_EQ(valued(trend.view(TrendSpan::SixtyMinutes, kWeek)).size(), TrendSeries::kBuckets);
}

}  // namespace
}  // namespace orven::session
