#pragma once
// The user-interface thread of the tests: a single-threaded event loop on a virtual clock.
// Nothing runs on its own and no real time passes; the clock moves only through advance()
// and sleep(). It counts microseconds, so a wait shorter than a millisecond (the silence
// between frames on a fast line) passes exactly; now() gives the whole milliseconds.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/Clock.h"

namespace orven::fake {

using std::chrono::milliseconds;

// Every event (a user action, a byte delivery, a timer tick, a scheduled event) is one call
// that runs to completion. Events run one at a time, in order of their due time; events due at
// the same time run in the order they were scheduled. An event never runs inside another: one
// that falls due or is dispatched while a handler runs waits until that handler has returned.
// The clock never goes back: an event that had to wait runs at the time it is taken.
// The loop must outlive everything that schedules on it.
class FakeEventLoop final : public platform::Clock {
 public:
  using EventId = std::uint64_t;

  FakeEventLoop() = default;
  FakeEventLoop(const FakeEventLoop&) = delete;
  FakeEventLoop& operator=(const FakeEventLoop&) = delete;

  // Starts at 0.
  milliseconds now() const override { return std::chrono::floor<milliseconds>(m_now); }
  std::chrono::microseconds nowMicroseconds() const override { return m_now; }
  // Moves the clock by `duration` and runs nothing. What falls due meanwhile runs once the
  // running handler has returned (outside a handler: at the next advance() or dispatch()).
  // A negative duration does nothing.
  void sleep(milliseconds duration) override;

  // Runs every event due up to now + `duration`, setting the clock to each one's due time
  // before running it, and ends with the clock there (later if a handler slept past it; what
  // fell due during that sleep has run too). advance(0ms) runs what is due now.
  // Throws std::logic_error for a negative duration and inside a handler: handlers pass time
  // with sleep().
  void advance(milliseconds duration);

  // Outside a handler: queues `event` behind whatever is already due and runs the loop until
  // nothing due is left, so it has run when dispatch() returns. Inside a handler (or during its
  // sleep): only queues it; it runs after the running handler has returned.
  void dispatch(std::function<void()> event);

  // Queues `event` to run at `at`, or as soon as the loop is free after that. Never runs it
  // before returning, even when `at` has passed; advance() or dispatch() run it.
  EventId schedule(std::chrono::microseconds at, std::function<void()> event);
  // Drops a queued event; nothing when it has run or was dropped already.
  void cancel(EventId id);

  // True while a handler runs.
  bool isBusy() const { return m_busy; }

  // Outside a handler: runs the first event due by `end` (or by now, when that is later),
  // setting the clock to its due time. False, with nothing run and the clock unchanged, when
  // none is due by then.
  bool runNext(std::chrono::microseconds end);
  // Moves the clock on to `at` (never back) and runs nothing, as sleep() does.
  void sleepUntil(std::chrono::microseconds at);

 private:
  void runUntil(std::chrono::microseconds end);

  std::chrono::microseconds m_now{0};
  bool m_busy = false;
  EventId m_nextId = 1;
  // Ordered by due time, then by the order of scheduling.
  std::map<std::pair<std::chrono::microseconds, EventId>, std::function<void()>> m_events;
  std::unordered_map<EventId, std::chrono::microseconds> m_dueOf;
};

// Ties queued events to the lifetime of their owner: an event wrapped by guard() does nothing
// once the Lifetime that wrapped it is gone, so a destroyed control never sees its late events.
class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  std::function<void()> guard(std::function<void()> event) const;

 private:
  std::shared_ptr<char> m_token = std::make_shared<char>();
};

}  // namespace orven::fake
