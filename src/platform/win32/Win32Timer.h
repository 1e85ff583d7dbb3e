#pragma once
// A window timer (SetTimer on a window). Each start gets a new timer id, so that a WM_TIMER
// of an earlier start still waiting in the queue is recognised and dropped. Windows itself
// never queues more than one WM_TIMER per timer, so ticks do not pile up.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/Controls.h"
#include "platform/TimerFactory.h"
#include "platform/win32/EventGate.h"
#include "platform/win32/MessageWindow.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32Timer;

// The window a Win32Timer's timers are set on; it hands each of their WM_TIMERs to fired().
class TimerHost {
 public:
  // A new timer id, running with `period` ms; 0 when none could be set.
  virtual UINT_PTR startTimer(Win32Timer& timer, UINT period) = 0;
  virtual void stopTimer(UINT_PTR id) = 0;

 protected:
  ~TimerHost() = default;
};

class Win32Timer final : public Timer {
 public:
  Win32Timer(TimerHost& host, WindowEvents& events);
  ~Win32Timer() override;
  Win32Timer(const Win32Timer&) = delete;
  Win32Timer& operator=(const Win32Timer&) = delete;

  void start(std::chrono::milliseconds period) override;
  void stop() override;
  void onTick(std::function<void()> handler) override;

  // WM_TIMER with `id`.
  void fired(UINT_PTR id);

 private:
  TimerHost& m_host;
  WindowEvents& m_events;
  UINT_PTR m_id = 0;  // 0: stopped
  bool m_tickWaiting = false;
  std::function<void()> m_tick;
};

// Timers of the core's own: each on a hidden message window of its own, its ticks raised
// through the window system's gate like every control's events.
class Win32TimerFactory final : public TimerFactory {
 public:
  explicit Win32TimerFactory(EventGate& gate) : m_gate(gate) {}
  std::unique_ptr<Timer> createTimer() override;

 private:
  EventGate& m_gate;
};

}  // namespace orven::platform::win32
