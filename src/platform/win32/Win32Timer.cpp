#include "platform/win32/Win32Timer.h"

#include <algorithm>
#include <utility>

namespace orven::platform::win32 {

Win32Timer::Win32Timer(TimerHost& host, WindowEvents& events) : m_host(host), m_events(events) {}

Win32Timer::~Win32Timer() {
  stop();
}

void Win32Timer::start(std::chrono::milliseconds period) {
  stop();
  if (period.count() <= 0) {
    return;
  }
  const auto milliseconds = static_cast<UINT>(std::clamp<std::chrono::milliseconds::rep>(
      period.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
  m_id = m_host.startTimer(*this, milliseconds);
}

void Win32Timer::stop() {
  if (m_id != 0) {
    m_host.stopTimer(m_id);
    m_id = 0;
  }
}

void Win32Timer::onTick(std::function<void()> handler) {
  m_tick = std::move(handler);
}

void Win32Timer::fired(UINT_PTR id) {
  if (id != m_id || m_tickWaiting) {
    return;
  }
  m_tickWaiting = true;
  m_events.raise([this, id] {
    m_tickWaiting = false;
    // Stopped or restarted while the tick waited: it is dropped.
    if (id == m_id && m_tick) {
      m_tick();
    }
  });
}

namespace {

// A timer that belongs to no window. Its events are its own, so that a tick still waiting in
// the gate when the timer is destroyed is dropped with it.
class FreeTimer final : public Timer, private TimerHost {
 public:
  explicit FreeTimer(EventGate& gate)
      : m_events(gate), m_window([this](UINT message, WPARAM wParam, LPARAM) {
          if (message == WM_TIMER) {
            m_timer.fired(wParam);
          }
        }) {}

  void start(std::chrono::milliseconds period) override { m_timer.start(period); }
  void stop() override { m_timer.stop(); }
  void onTick(std::function<void()> handler) override { m_timer.onTick(std::move(handler)); }

 private:
  UINT_PTR startTimer(Win32Timer&, UINT period) override {
    const UINT_PTR id = m_nextId++;
    return m_window.handle() != nullptr && SetTimer(m_window.handle(), id, period, nullptr) != 0
               ? id
               : 0;
  }
  void stopTimer(UINT_PTR id) override {
    if (m_window.handle() != nullptr) {
      KillTimer(m_window.handle(), id);
    }
  }

  // Destroyed in reverse: the timer stops while its window exists, then the events go.
  WindowEvents m_events;
  MessageWindow m_window;
  Win32Timer m_timer{*this, m_events};
  UINT_PTR m_nextId = 1;
};

}  // namespace

std::unique_ptr<Timer> Win32TimerFactory::createTimer() {
  return std::make_unique<FreeTimer>(m_gate);
}

}  // namespace orven::platform::win32
