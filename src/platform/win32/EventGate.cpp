#include "platform/win32/EventGate.h"

#include <algorithm>
#include <utility>

namespace orven::platform::win32 {
namespace {

constexpr UINT kWakeMessage = WM_APP + 1;

}  // namespace

EventGate::EventGate()
    : m_wake([this](UINT message, WPARAM, LPARAM) {
        if (message == kWakeMessage) {
          m_wakePosted = false;
          drain();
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

void EventGate::discard(const void* owner) {
  std::erase_if(m_waiting, [owner](const Waiting& w) { return w.owner == owner; });
}

void EventGate::run(const std::function<void()>& event) {
  m_running = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{m_running};
  event();
}

void EventGate::drain() {
  // A handler that pumped messages itself would bring us here while it runs, and a hold may
  // stop the queue; it then waits for the next wake-up.
  while (!m_running && !m_waiting.empty() && !held()) {
    std::function<void()> event = std::move(m_waiting.front().event);
    m_waiting.pop_front();
    run(event);
  }
  if (!m_waiting.empty()) {
    wake();
  }
}

void EventGate::wake() {
  if (!m_wakePosted) {
    m_wakePosted = m_wake.post(kWakeMessage);
  }
}

}  // namespace orven::platform::win32
