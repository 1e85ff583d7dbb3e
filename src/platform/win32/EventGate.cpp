#include "platform/win32/EventGate.h"

#include <algorithm>
#include <utility>

namespace orven::platform::win32 {
namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kTaskMessage = WM_APP + 2;  // one per posted task

}  // namespace

EventGate::EventGate()
    : m_wake([this](UINT message, WPARAM, LPARAM) {
        if (message == kWakeMessage) {
          m_wakePosted = false;
          drain();
        } else if (message == kTaskMessage) {
          runTask();
        }
      }) {}

void EventGate::raise(const void* owner, std::function<void()> event) {
  if (m_running || !m_waiting.empty() || held()) {
    defer(owner, std::move(event));
    return;
  }
  run(event);
}

void EventGate::defer(const void* owner, std::function<void()> event) {
  m_waiting.push_back({owner, std::move(event)});
  wake();
}

void EventGate::post(const void* owner, std::function<void()> task) {
  m_tasks.push_back({owner, std::move(task)});
  if (!m_wake.post(kTaskMessage)) {
    m_tasks.pop_back();
  }
}

void EventGate::discard(const void* owner) {
  const auto ownedBy = [owner](const Waiting& w) { return w.owner == owner; };
  std::erase_if(m_waiting, ownedBy);
  // A dropped task leaves its message behind: the first of the remaining tasks runs on it, and
  // a message finding none does nothing.
  std::erase_if(m_tasks, ownedBy);
}

void EventGate::runTask() {
  if (m_tasks.empty()) {
    return;
  }
  std::function<void()> task = std::move(m_tasks.front().event);
  m_tasks.pop_front();
  task();
}

void EventGate::run(const std::function<void()>& event) {
  m_running = true;
  struct Reset {
    EventGate& gate;
    ~Reset() {
      gate.m_running = false;
      // Wake-ups that came during the handler (from a modal loop it ran) found the queue
      // blocked and left it.
      if (!gate.m_waiting.empty()) {
        gate.wake();
      }
    }
  } reset{*this};
  event();
}

void EventGate::drain() {
  // A handler that pumps messages itself (a modal dialog) brings us here while it runs: the
  // queue then waits for the handler's return, which wakes it; waking it again from here would
  // keep that loop spinning on wake-ups. A hold stops the queue until the next wake-up.
  if (m_running) {
    return;
  }
  while (!m_running && !m_waiting.empty() && !held()) {
    std::function<void()> event = std::move(m_waiting.front().event);
    m_waiting.pop_front();
    run(event);
  }
  if (!m_waiting.empty() && m_modal == 0) {
    wake();
  }
}

void EventGate::wake() {
  if (!m_wakePosted) {
    m_wakePosted = m_wake.post(kWakeMessage);
  }
}

}  // namespace orven::platform::win32
