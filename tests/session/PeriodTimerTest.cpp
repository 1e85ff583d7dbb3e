// The timer rules both timers of the session follow, and the interval conversion, in virtual
// time.

#include "session/PeriodTimer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "support/CaseName.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;

class PeriodTimerTest : public ::testing::Test {
 protected:
  PeriodTimerTest() {
    rules.onTick([this] { ticks.push_back(loop.now()); });
  }
  fake::FakeEventLoop loop;
  fake::FakeTimer timer{loop, {.kind = platform::ControlKind::Timer}};
  PeriodTimer rules{timer};
  std::vector<std::chrono::milliseconds> ticks;
};

TEST_F(PeriodTimerTest, PositivePeriodTicksOneFullPeriodLater) {
  rules.setPeriod(3000ms);
  loop.advance(9000ms);
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{3000ms, 6000ms, 9000ms}));
}

TEST_F(PeriodTimerTest, SamePeriodKeepsTheCountdown) {
  rules.setPeriod(3000ms);
  loop.advance(1500ms);
  rules.setPeriod(3000ms);
  loop.advance(1500ms);
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{3000ms}));
}

TEST_F(PeriodTimerTest, AnotherPeriodRestartsTheCountdown) {
  rules.setPeriod(3000ms);
  loop.advance(1500ms);
  rules.setPeriod(2000ms);
  loop.advance(2000ms);
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{3500ms}));
}

TEST_F(PeriodTimerTest, ZeroOrNegativeStops) {
  for (std::chrono::milliseconds stop : {0ms, -3000ms}) {
    rules.setPeriod(1000ms);
    loop.advance(500ms);
    rules.setPeriod(stop);
    EXPECT_EQ(rules.period(), 0ms);
    loop.advance(5000ms);
  }
  EXPECT_TRUE(ticks.empty());
  // A stopped timer set to 0 again stays stopped; a negative period counts as 0 too.
  rules.setPeriod(std::chrono::milliseconds(-1));
  EXPECT_FALSE(timer.isRunning());
}

TEST_F(PeriodTimerTest, TicksNeverPileUpWhileAHandlerBlocks) {
  rules.onTick([this] {
    ticks.push_back(loop.now());
    if (ticks.size() == 1) {
      loop.sleep(350ms);  // three more periods fall due meanwhile
    }
  });
  rules.setPeriod(100ms);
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
  EXPECT_EQ(intervalPeriod(GetParam().text), std::chrono::milliseconds(GetParam().period));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IntervalTest,
    ::testing::Values(Interval{"3", 3000}, Interval{"2.5", 2500}, Interval{"0.25", 250},
                      Interval{"10sec", 10000}, Interval{"\xEF\xBC\x91\xEF\xBC\x90", 10000},
                      Interval{"", 0}, Interval{"abc", 0}, Interval{"-3", -3000},
                      Interval{"0.0004", 0}, Interval{" 1e1", 10000},
                      // Beyond a signed 32-bit period: capped, never wrapped into a short one.
                      Interval{"2147483.648", std::numeric_limits<std::int32_t>::max()},
                      Interval{"4294967.297", std::numeric_limits<std::int32_t>::max()}),
    [](const auto& p) { return "Text" + test::caseName(p.param.text); });

}  // namespace
}  // namespace orven::session
