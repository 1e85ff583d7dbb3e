/*
 * Runs queued callbacks one at a time on a simulated clock. An event is filed under its due time
 * and id; advancing the clock or dispatching outside a handler drains the queue through
 * runUntil(), which repeats runNext() until nothing more is due. The busy flag held around each
 * handler stops nested runs, so a handler may queue or cancel work and move the clock, but not run
 * another event.
 */
#include "fake/FakeEventLoop.h"

#include <algorithm>
#include <stdexcept>

namespace orven::fake {

namespace {

// Marks the loop busy for one handler call, also when the handler throws.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
  ~BusyScope() { m_busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& m_busy;
};

}  // namespace

void FakeEventLoop::sleep(milliseconds duration) {
  if (duration > milliseconds{0}) {
    m_now += duration;
  }
}

void FakeEventLoop::advance(milliseconds duration) {
  if (m_busy) {
    throw std::logic_error("FakeEventLoop::advance called inside a handler; use sleep()");
  }
  if (duration < milliseconds{0}) {
    throw std::logic_error("FakeEventLoop::advance called with a negative duration");
  }
  runUntil(m_now + duration);
}

void FakeEventLoop::dispatch(std::function<void()> event) {
  schedule(m_now, std::move(event));
  if (!m_busy) {
    runUntil(m_now);
  }
}

FakeEventLoop::EventId FakeEventLoop::schedule(std::chrono::microseconds at,
                                               std::function<void()> event) {
  const EventId id = m_nextId++;
  m_events.emplace(std::pair{at, id}, std::move(event));
  m_dueOf.emplace(id, at);
  return id;
}

void FakeEventLoop::cancel(EventId id) {
  // m_events is keyed by due time first, so the id alone can't find an entry there; m_dueOf
  // supplies the other half of the key.
  const auto found = m_dueOf.find(id);
  if (found == m_dueOf.end()) {
    return;
  }
  m_events.erase(std::pair{found->second, id});
  m_dueOf.erase(found);
}

bool FakeEventLoop::runNext(std::chrono::microseconds end) {
  if (m_busy) {
    throw std::logic_error("FakeEventLoop::runNext called inside a handler");
  }
  // With `end` at 10 ms, a handler that sleeps until 25 ms makes an event due at 20 ms eligible on
  // the next pass, because the later of `end` and the clock counts.
  if (m_events.empty() || m_events.begin()->first.first > std::max(end, m_now)) {
    return false;
  }
  const auto first = m_events.begin();
  const auto [due, id] = first->first;
  auto event = std::move(first->second);
  // Both entries go before the call, so a handler that cancels its own id finds nothing.
  m_events.erase(first);
  m_dueOf.erase(id);
  m_now = std::max(m_now, due);
  const BusyScope busy(m_busy);
  event();
  return true;
}

void FakeEventLoop::sleepUntil(std::chrono::microseconds at) {
  m_now = std::max(m_now, at);
}

void FakeEventLoop::runUntil(std::chrono::microseconds end) {
  // A handler may sleep past `end`; what fell due during its sleep still runs before we stop.
  while (runNext(end)) {
  }
  m_now = std::max(m_now, end);
}

std::function<void()> Lifetime::guard(std::function<void()> event) const {
  // The weak pointer doesn't keep the token alive, and it is tested when the event runs, not when
  // it is wrapped.
  return [owner = std::weak_ptr<char>(m_token), event = std::move(event)] {
    if (!owner.expired()) {
      event();
    }
  };
}

}  // namespace orven::fake
