// The timer rules both window timers follow, the interval conversion, and polling in virtual
// time.

#include "editing/Polling.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/MainWindowLayout.h"
#include "editing/TimerRules.h"
#include "fake/FakeControls.h"
#include "support/AppHarness.h"

namespace orven::editing {
namespace {

using namespace std::chrono_literals;
using test::App;

class TimerRulesTest : public ::testing::Test {
 protected:
  TimerRulesTest() {
    rules.onTick([this] { ticks.push_back(loop.now()); });
  }
  fake::FakeEventLoop loop;
  fake::FakeTimer timer{loop, app::layout::时钟2};
  TimerRules rules{timer};
  std::vector<std::chrono::milliseconds> ticks;
};

TEST_F(TimerRulesTest, PositivePeriodTicksOneFullPeriodLater) {
  rules.setPeriod(3000);
  loop.advance(9000ms);
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{3000ms, 6000ms, 9000ms}));
}

TEST_F(TimerRulesTest, SamePeriodKeepsTheCountdown) {
  rules.setPeriod(3000);
  loop.advance(1500ms);
  rules.setPeriod(3000);
  loop.advance(1500ms);
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{3000ms}));
}

TEST_F(TimerRulesTest, AnotherPeriodRestartsTheCountdown) {
  rules.setPeriod(3000);
  loop.advance(1500ms);
  rules.setPeriod(2000);
  loop.advance(2000ms);
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{3500ms}));
}

TEST_F(TimerRulesTest, ZeroOrNegativeStops) {
  for (std::int32_t stop : {0, -3000}) {
    rules.setPeriod(1000);
    loop.advance(500ms);
    rules.setPeriod(stop);
    EXPECT_EQ(rules.period(), 0);
    loop.advance(5000ms);
  }
  EXPECT_TRUE(ticks.empty());
  // A stopped timer set to 0 again stays stopped; a negative period counts as 0 too.
  rules.setPeriod(-1);
  EXPECT_FALSE(timer.isRunning());
}

TEST_F(TimerRulesTest, TicksNeverPileUpWhileAHandlerBlocks) {
  rules.onTick([this] {
    ticks.push_back(loop.now());
    if (ticks.size() == 1) {
      loop.sleep(350ms);  // three more periods fall due meanwhile
    }
  });
  rules.setPeriod(100);
  loop.advance(600ms);
  // One tick waits for the busy handler; after it the timer is back on its period.
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{100ms, 450ms, 500ms, 600ms}));
}

struct Interval {
  const char* text;
  std::int32_t period;
};

class IntervalTest : public ::testing::TestWithParam<Interval> {};

TEST_P(IntervalTest, TextGivesThePeriod) {
  EXPECT_EQ(intervalPeriod(GetParam().text), GetParam().period);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IntervalTest,
    ::testing::Values(Interval{"3", 3000}, Interval{"2.5", 2500}, Interval{"0.25", 250},
                      Interval{"10sec", 10000}, Interval{"\xEF\xBC\x91\xEF\xBC\x90", 10000},
                      Interval{"", 0}, Interval{"abc", 0}, Interval{"-3", -3000},
                      Interval{"0.0004", 0}, Interval{" 1e1", 10000},
                      // Beyond a signed 32-bit period: capped, never wrapped into a short one.
                      Interval{"2147483.648", std::numeric_limits<std::int32_t>::max()},
                      Interval{"4294967.297", std::numeric_limits<std::int32_t>::max()}));

class PollingTest : public ::testing::Test {
 protected:
  PollingTest() {
    app.attachMeter();
    app.connect();
  }
  std::size_t reads() const {
    std::size_t n = 0;
    for (const auto& w : app.writes()) {
      n += w == test::readAllRequest() ? 1 : 0;
    }
    return n;
  }
  App app;
};

TEST_F(PollingTest, TickingTheBoxReadsEveryIntervalStartingOnePeriodLater) {
  app.check("自动读取选择框").click();
  app.advance(2999ms);
  EXPECT_EQ(reads(), 0U);
  app.advance(1ms);
  EXPECT_EQ(reads(), 1U);
  app.advance(6000ms);
  EXPECT_EQ(reads(), 3U);
  EXPECT_EQ(app.list().rowCount(), 42);
  app.check("自动读取选择框").click();  // untick
  app.advance(10000ms);
  EXPECT_EQ(reads(), 3U);
}

TEST_F(PollingTest, RetypingTheSameValueKeepsTheCountdown) {
  app.check("自动读取选择框").click();
  app.advance(1500ms);
  app.edit("隔几秒").userSetText("3");
  app.advance(1500ms);
  EXPECT_EQ(reads(), 1U);
}

TEST_F(PollingTest, BackspaceToEmptyStopsAtOnceAndANewValueStartsAFullPeriod) {
  app.check("自动读取选择框").click();
  app.advance(1000ms);
  app.edit("隔几秒").backspace();
  app.advance(10000ms);
  EXPECT_EQ(reads(), 0U);
  app.edit("隔几秒").typeKeys("2.5");  // "2" starts a 2 s period, "2." keeps it, "2.5" restarts
  app.advance(2499ms);
  EXPECT_EQ(reads(), 0U);
  app.advance(1ms);
  EXPECT_EQ(reads(), 1U);
  app.advance(2500ms);
  EXPECT_EQ(reads(), 2U);
}

TEST_F(PollingTest, IntervalChangesWhileTheBoxIsClearChangeNothing) {
  app.edit("隔几秒").userSetText("1");
  app.advance(5000ms);
  EXPECT_EQ(reads(), 0U);
  app.check("自动读取选择框").click();
  app.advance(1000ms);
  EXPECT_EQ(reads(), 1U);
}

TEST_F(PollingTest, ALostReplyDoesNotSilencePolling) {
  app.check("自动读取选择框").click();
  app.meterDropNext = 1;
  app.advance(3000ms);  // lost
  EXPECT_EQ(reads(), 1U);
  app.advance(3000ms);  // asked again, answered
  EXPECT_EQ(reads(), 2U);
  app.meterRegisters[0x0008] = 4321;
  app.advance(3100ms);
  EXPECT_EQ(reads(), 3U);
  EXPECT_EQ(app.list().cellText(0x0008, 1), "04321Wh");
}

// At 2400 baud a reply lasts longer than a 0.25 s polling period: a tick while the reply is
// still arriving waits for it instead of cutting it short, so every request is answered and
// every reply shown, with one request in flight at a time.
TEST(SlowLinePollingTest, PollingFasterThanAReplyLastsShowsEveryReply) {
  App app;
  app.attachMeter(20ms, 4ms);  // 89 bytes take 356 ms
  app.connect();
  app.edit("隔几秒").userSetText("0.25");
  app.check("自动读取选择框").click();
  std::size_t requests = 0;
  std::vector<std::string> shown;
  const auto run = [&](int steps) {
    for (int step = 0; step < steps; ++step) {
      if (app.writes().size() > requests) {
        requests = app.writes().size();
        app.meterRegisters[3] = static_cast<std::uint16_t>(requests + 1);  // the next reply's
      }
      app.advance(10ms);
      if (app.list().rowCount() == 42 && (shown.empty() || shown.back() != app.data(3))) {
        shown.push_back(app.data(3));
      }
    }
  };
  run(500);                             // 5 s of polling
  app.check("自动读取选择框").click();  // untick; the last reply still arrives
  run(100);

  std::vector<std::string> expected{"00772"};  // register 3 of the sample set
  for (std::size_t r = 2; r <= requests; ++r) {
    expected.push_back(std::string(r < 10 ? "0000" : "000") + std::to_string(r));
  }
  EXPECT_GE(requests, 9U);
  EXPECT_EQ(shown, expected);
  for (const test::Bytes& request : app.writes()) {
    EXPECT_EQ(request, test::readAllRequest());
  }
}

TEST_F(PollingTest, TicksWhileClosedSendNothingAndTurnRed) {
  app.check("自动读取选择框").click();
  app.connect();                        // DisConnect unticks and stops
  app.check("自动读取选择框").click();  // ticked again while closed
  app.advance(6000ms);
  EXPECT_EQ(reads(), 0U);
  EXPECT_EQ(app.indicator().fillColour(), link::kRed);
}

}  // namespace
}  // namespace orven::editing
