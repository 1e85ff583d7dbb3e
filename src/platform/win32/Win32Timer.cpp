#include "platform/win32/Win32Timer.h"

#include <algorithm>
#include <utility>

#include "platform/win32/Win32Window.h"

namespace orven::platform::win32 {

Win32Timer::Win32Timer(Win32Window& window, WindowEvents& events)
    : m_window(window), m_events(events) {}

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
  m_id = m_window.startTimer(*this, milliseconds);
}

void Win32Timer::stop() {
  if (m_id != 0) {
    m_window.stopTimer(m_id);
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

}  // namespace orven::platform::win32
