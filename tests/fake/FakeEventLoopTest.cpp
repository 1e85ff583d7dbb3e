// Virtual time, timers and the one-event-at-a-time rule, as the core's tests rely on them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake/FakePlatform.h"

namespace orven::fake {
namespace {

using namespace std::chrono_literals;
using platform::ControlKind;

// What ran, with the virtual time it ran at.
struct Entry {
  std::string what;
  long long at;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// GoogleTest finds this overload by its name and argument type, so a failed comparison prints
// entries as "A@150".
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << entry.what << "@" << entry.at;
}

class FakeEventLoopTest : public ::testing::Test {
 protected:
  void record(const std::string& what) { log.push_back({what, loop.now().count()}); }
  void logTicks(FakeTimer& timer, const std::string& name) {
    timer.onTick([this, name] { record(name); });
  }

  // Must stay the first member: the controls below are built on it and have to be destroyed before
  // it.
  FakeEventLoop loop;
  FakeTimer timerA{loop, {.name = "A", .kind = ControlKind::Timer}};
  FakeTimer timerB{loop, {.name = "B", .kind = ControlKind::Timer}};
  FakePushButton button{loop, {.name = "button", .kind = ControlKind::PushButton}};
  FakePushButton other{loop, {.name = "other", .kind = ControlKind::PushButton}};
  FakeSerialDevice port{loop, {.name = "port", .kind = ControlKind::SerialPort}};
  std::vector<Entry> log;
};

TEST_F(FakeEventLoopTest, TimerTicksOneFullPeriodAfterStartThenEveryPeriod) {
  logTicks(timerA, "A");
  loop.advance(50ms);
  timerA.start(100ms);
  loop.advance(99ms);
  EXPECT_TRUE(log.empty());
  // Started at 50, the timer is first due at 150. The clock goes from 149 to 350 here, and the
  // tick due exactly at the end still runs.
  loop.advance(201ms);
  EXPECT_EQ(log, (std::vector<Entry>{{"A", 150}, {"A", 250}, {"A", 350}}));
  EXPECT_EQ(timerA.tickCount(), 3);
  EXPECT_EQ(timerA.period(), 100ms);
}

TEST_F(FakeEventLoopTest, RestartCountsAFreshPeriodAndStopEndsTicks) {
  logTicks(timerA, "A");
  timerA.start(100ms);
  loop.advance(80ms);
  // Restarting at 80 drops the tick due at 100, and the next one comes at 180.
  timerA.start(100ms);
  loop.advance(100ms);
  EXPECT_EQ(log, (std::vector<Entry>{{"A", 180}}));

  timerA.stop();
  loop.advance(1000ms);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(timerA.isRunning());
  EXPECT_EQ(timerA.period(), 0ms);
}

TEST_F(FakeEventLoopTest, StopDropsATickThatFellDueWhileTheLoopWasBusy) {
  logTicks(timerA, "A");
  timerA.start(100ms);
  button.onClicked([this] {
    // The click comes at 20 and the sleep ends at 170, so the tick due at 100 is already waiting
    // when stop() removes it.
    loop.sleep(150ms);
    timerA.stop();
  });
  loop.advance(20ms);
  button.click();
  loop.advance(500ms);
  EXPECT_TRUE(log.empty());
}

// Who is busy does not matter: another handler or the tick's own handler.
TEST_F(FakeEventLoopTest, ABusyLoopLeavesOnePendingTickThenRegularTicks) {
  timerA.start(100ms);
  button.onClicked([this] { loop.sleep(350ms); });
  logTicks(timerA, "A");
  loop.advance(50ms);
  button.click();  // busy from 50 to 400: ticks due at 100, 200, 300 collapse
  EXPECT_EQ(log, (std::vector<Entry>{{"A", 400}}));
  loop.advance(200ms);
  EXPECT_EQ(log, (std::vector<Entry>{{"A", 400}, {"A", 500}, {"A", 600}}));

  log.clear();
  timerB.start(100ms);  // at 600
  timerB.onTick([this] {
    record("B");
    // The count already includes the running tick, so only the first tick sleeps.
    if (timerB.tickCount() == 1) {
      loop.sleep(350ms);
    }
  });
  timerA.stop();
  loop.advance(300ms);  // the sleep carries the clock past the end, to 1050
  EXPECT_EQ(log, (std::vector<Entry>{{"B", 700}, {"B", 1050}}));
  loop.advance(150ms);
  // The late tick doesn't shift the timer's rhythm. Started at 600, it stays on multiples of 100,
  // so 1100 follows 1050, not 1150.
  EXPECT_EQ(log, (std::vector<Entry>{{"B", 700}, {"B", 1050}, {"B", 1100}, {"B", 1200}}));
}

TEST_F(FakeEventLoopTest, TimersAndScheduledEventsRunInTimeOrder) {
  logTicks(timerA, "A");
  logTicks(timerB, "B");
  timerA.start(30ms);
  timerB.start(50ms);
  // Takes an absolute time on the loop's clock, not a delay.
  loop.schedule(70ms, [this] { record("event"); });
  loop.advance(140ms);
  EXPECT_EQ(
      log, (std::vector<Entry>{
               {"A", 30}, {"B", 50}, {"A", 60}, {"event", 70}, {"A", 90}, {"B", 100}, {"A", 120}}));
  // The clock goes on to the end of the advance, past the last event at 120.
  EXPECT_EQ(loop.now(), 140ms);
}

TEST_F(FakeEventLoopTest, BytesAndClicksDuringAHandlerRunAfterItInArrivalOrder) {
  ASSERT_TRUE(port.open("COM1", {}));
  port.onBytesReceived([this](std::span<const std::uint8_t> bytes) {
    // Logs the first byte and how many follow it, so {2, 0} becomes "bytes 2+1".
    record("bytes " + std::to_string(bytes.front()) + "+" + std::to_string(bytes.size() - 1));
    if (bytes.front() == 1) {
      port.inject({4});  // from inside a delivery: after it, not nested
    }
  });
  // Falls due in the middle of the handler's sleep, so it is delivered after what was queued at 0
  // and before the bytes injected at 200.
  port.injectAt(100ms, {2, 0});
  other.onClicked([this] { record("other clicked"); });
  button.onClicked([this] {
    port.inject({1});
    other.click();
    loop.sleep(200ms);
    port.inject({3});
    record("handler ends");
  });
  button.click();
  // Bytes 1 and the other click are due at 0, bytes 2 at 100 and bytes 3 at 200. Bytes 4 are
  // injected during the first delivery, also at 200 but after 3. All of them run at 200 because
  // the handler held the loop until then.
  EXPECT_EQ(log, (std::vector<Entry>{{"handler ends", 200},
                                     {"bytes 1+0", 200},
                                     {"other clicked", 200},
                                     {"bytes 2+1", 200},
                                     {"bytes 3+0", 200},
                                     {"bytes 4+0", 200}}));
}

TEST_F(FakeEventLoopTest, PurgeAndCloseDropArrivedBytesNotYetDelivered) {
  std::vector<int> received;
  port.onBytesReceived([&](std::span<const std::uint8_t> bytes) { received.push_back(bytes[0]); });
  ASSERT_TRUE(port.open("COM1", {}));
  port.injectAt(50ms, {2});
  port.injectAt(300ms, {3});  // arrives after the purge: kept
  button.onClicked([this] {
    port.inject({1});
    loop.sleep(100ms);
    // The clock is at 100 here, so the bytes that arrived at 0 and 50 are dropped, and those due
    // at 300 are still delivered.
    port.purge();
  });
  button.click();
  loop.advance(300ms);
  EXPECT_EQ(received, std::vector<int>{3});
  EXPECT_EQ(port.purgeCount(), 1);

  // Replaces the first click handler, so this click doesn't purge again. Closing drops the bytes
  // still waiting, and opening the port again doesn't bring them back.
  button.onClicked([this] {
    port.inject({4});
    port.close();
  });
  button.click();
  port.inject({5});  // nothing arrives on a closed port
  ASSERT_TRUE(port.open("COM1", {}));
  EXPECT_EQ(received, std::vector<int>{3});
}

TEST_F(FakeEventLoopTest, WritesAreRecordedAndAScriptedMeterAnswersThem) {
  std::vector<std::vector<std::uint8_t>> received;
  port.onBytesReceived([&](std::span<const std::uint8_t> bytes) {
    received.emplace_back(bytes.begin(), bytes.end());
  });
  // Plays the meter: each accepted write schedules a reply 40 ms later that begins with the
  // request's first byte.
  port.onWrite([this](std::span<const std::uint8_t> request) {
    port.injectAt(loop.now() + 40ms, {request[0], 0xAA});
  });
  const std::vector<std::uint8_t> request{7, 3};

  EXPECT_FALSE(port.write(request, 1000ms));  // not open
  port.refuseOpen(true);
  EXPECT_FALSE(port.open("COM9", {.baudRate = 19200}));
  EXPECT_FALSE(port.isOpen());
  port.refuseOpen(false);
  ASSERT_TRUE(port.open("COM2", {}));
  // The refused attempt is recorded along with the successful one.
  ASSERT_EQ(port.opens().size(), 2u);
  EXPECT_EQ(port.opens()[0].path, "COM9");
  EXPECT_EQ(port.opens()[0].settings.baudRate, 19200);

  port.failWrites(true);
  EXPECT_FALSE(port.write(request, 1000ms));
  port.failWrites(false);
  EXPECT_TRUE(port.write(request, 3000ms));
  // Only the accepted write is recorded; those made while the port was closed or failing leave no
  // trace here or in the timeouts.
  EXPECT_EQ(port.writes(), (std::vector<std::vector<std::uint8_t>>{{7, 3}}));
  EXPECT_EQ(port.writeTimeouts(), std::vector<milliseconds>{3000ms});

  // The request went out at 0, so its reply is due at 40: nothing at 39, delivered 1 ms later.
  loop.advance(39ms);
  EXPECT_TRUE(received.empty());
  loop.advance(1ms);
  EXPECT_EQ(received, (std::vector<std::vector<std::uint8_t>>{{7, 0xAA}}));

  port.write(request, 1000ms);
  // The second reply was due at 80. The device disappears first, so the reply is dropped and the
  // count stays at one.
  port.vanish();
  loop.advance(100ms);
  EXPECT_EQ(received.size(), 1u);
  EXPECT_FALSE(port.isOpen());
  EXPECT_FALSE(port.write(request, 1000ms));
}

TEST_F(FakeEventLoopTest, AVanishedDeviceRaisesFailedOnceAfterTheRunningHandler) {
  port.onFailed([this] { record(port.isOpen() ? "failed, open" : "failed"); });
  ASSERT_TRUE(port.open("COM1", {}));
  port.close();
  port.vanish();  // closed already: nothing fails
  ASSERT_TRUE(port.open("COM1", {}));
  button.onClicked([this] {
    // The failure is queued behind the running handler, so "click" is logged first. By the time it
    // is raised, the port already reads as closed.
    port.vanish();
    record("click");
  });
  button.click();
  // Opened again before the failed event ran: it is dropped.
  ASSERT_TRUE(port.open("COM1", {}));
  // Replaces the earlier handler, so the log gains no second "click". A second "failed" would mean
  // that the failure of the old connection had reached the new one.
  button.onClicked([this] {
    port.vanish();
    EXPECT_TRUE(port.open("COM1", {}));
  });
  button.click();
  EXPECT_EQ(log, (std::vector<Entry>{{"click", 0}, {"failed", 0}}));
}

}  // namespace
}  // namespace orven::fake
