// Polling through the window in virtual time: the check box and the interval box.

#include <gtest/gtest.h>

#include "app/MainWindowLayout.h"
#include "support/AppHarness.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using test::App;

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
  app.meter().dropNext = 1;
  app.advance(3000ms);  // lost
  EXPECT_EQ(reads(), 1U);
  app.advance(3000ms);  // asked again, answered
  EXPECT_EQ(reads(), 2U);
  app.meter().registers[0x0008] = 4321;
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
        app.meter().registers[3] = static_cast<std::uint16_t>(requests + 1);  // the next reply's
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
  EXPECT_EQ(app.indicator().fillColour(), layout::kIndicatorRed);
}

}  // namespace
}  // namespace orven::app
