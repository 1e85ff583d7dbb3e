#pragma once
// A window timer (SetTimer on the window). Each start gets a new timer id, so that a WM_TIMER
// of an earlier start still waiting in the queue is recognised and dropped. Windows itself
// never queues more than one WM_TIMER per timer, so ticks do not pile up.

#include <chrono>
#include <functional>

#include "platform/Controls.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32Window;

class Win32Timer final : public Timer {
 public:
  Win32Timer(Win32Window& window, WindowEvents& events);
  ~Win32Timer() override;
  Win32Timer(const Win32Timer&) = delete;
  Win32Timer& operator=(const Win32Timer&) = delete;

  void start(std::chrono::milliseconds period) override;
  void stop() override;
  void onTick(std::function<void()> handler) override;

  // WM_TIMER with `id`.
  void fired(UINT_PTR id);

 private:
  Win32Window& m_window;
  WindowEvents& m_events;
  UINT_PTR m_id = 0;  // 0: stopped
  bool m_tickWaiting = false;
  std::function<void()> m_tick;
};

}  // namespace orven::platform::win32
