// The poll schedule: the next-due rule, presence after misses, a whole line lost and back, and
// the single-request retries of an offline meter that keep the others on their interval.

#include "session/PollSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace orven::session {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(PollScheduleTest, TheNextReadingIsDueOneIntervalAfterTheLastWasDueOrAtOnceWhenLate) {
  const struct {
    milliseconds due, now, next;
  } cases[] = {
      {0ms, 300ms, 1000ms},     // on time: one interval after the last was due
      {0ms, 1000ms, 1000ms},    // exactly
      {0ms, 1700ms, 1700ms},    // late: at once
      {0ms, 5300ms, 5300ms},    // the ones missed are skipped, not made up
      {2000ms, 2100ms, 3000ms}  // the drift of a slow reply is not carried on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nextDue(c.due, 1000ms, c.now), c.next) << c.now.count();
  }
}

TEST(PollScheduleTest, AMeterIsOfflineAfterThreeMissesAndBackWithItsFirstReply) {
  PollSchedule schedule({1}, 1000ms, 0ms);
  EXPECT_EQ(schedule.presence(0), Presence::Unknown);
  const auto online = schedule.taken(0, Answer::Replied, 10ms);
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(online[0].presence, Presence::Online);
  EXPECT_TRUE(schedule.taken(0, Answer::NoAnswer, 1010ms).empty());
  EXPECT_TRUE(schedule.taken(0, Answer::Rejected, 2010ms).empty());
  EXPECT_FALSE(schedule.asksOnce(0));
  const auto offline = schedule.taken(0, Answer::NoAnswer, 3010ms);
  ASSERT_EQ(offline.size(), 1u);
  EXPECT_EQ(offline[0].presence, Presence::Offline);
  EXPECT_TRUE(schedule.asksOnce(0));
  EXPECT_TRUE(schedule.taken(0, Answer::Interrupted, 3020ms).empty());
  const auto back = schedule.taken(0, Answer::Replied, 7010ms);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].presence, Presence::Online);
  EXPECT_FALSE(schedule.asksOnce(0));
}

TEST(PollScheduleTest, AnOfflineMeterIsAskedLessAndLessOftenWhileTheOthersKeepTheirInterval) {
  PollSchedule schedule({1, 2}, 1000ms, 0ms);
  milliseconds now = 0ms;
  // Meter 2 never answers; meter 1 always does.
  std::vector<milliseconds> asked;
  while (now < 200'000ms) {
    const std::size_t meter = schedule.next();
    now = std::max(now, schedule.due(meter));
    if (meter == 1) {
      asked.push_back(now);
    }
    schedule.taken(meter, meter == 0 ? Answer::Replied : Answer::NoAnswer, now);
  }
  ASSERT_GE(asked.size(), 7u);
  // Three misses on the interval, then 4 intervals, doubling up to 60 s.
  const std::vector<milliseconds> waits{1000ms, 1000ms, 4000ms, 8000ms, 16000ms, 32000ms, 60000ms};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(asked[i + 1] - asked[i], waits[i]) << i;
  }
  EXPECT_EQ(schedule.presence(0), Presence::Online);
}

TEST(PollScheduleTest, ALostLineTakesEveryMeterOfflineAndItsReturnMakesThemAllDue) {
  PollSchedule schedule({1, 2, 3}, 1000ms, 0ms);
  schedule.taken(0, Answer::Replied, 0ms);
  schedule.taken(1, Answer::Replied, 0ms);
  const auto changes = schedule.taken(2, Answer::DeviceFailed, 0ms);
  ASSERT_EQ(changes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(changes[i].meter, i);
    EXPECT_EQ(changes[i].presence, Presence::Offline);
  }
  schedule.lineBack(4500ms);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(schedule.due(i), 4500ms);
  }
  EXPECT_EQ(schedule.next(), 0u);  // the first of those due together
}

}  // namespace
}  // namespace orven::session
