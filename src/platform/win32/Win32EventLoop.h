#pragma once
// The event loop of the command-line tool on Win32, on the thread that makes it.
//
// The serial devices post their wake-ups to message windows of this thread and raise their
// events through the loop's gate; runUntil() dispatches the thread's messages while it waits in
// MsgWaitForMultipleObjectsEx, no longer than the deadline and without waking otherwise. The
// gate holds every event outside runUntil() and once done() holds (EventGate::holdWhile), so
// that events run only inside a wait, one at a time, and none after the one that ended it;
// nothing else may dispatch this thread's messages meanwhile.
//
// Interrupts come from the console: Ctrl+C, Ctrl+Break and closing the console window, which
// the system reports on a thread of its own. The first Ctrl+C or Ctrl+Break requests the stop
// and wakes the wait; a further one is left to the system's default, which ends the program.
// On a closed console the system ends the program a few seconds later whatever the handler
// does; the handler keeps it alive until then, so that the program can finish.

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/win32/EventGate.h"
#include "platform/win32/TickClock.h"
#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

class Win32EventLoop final : public EventLoop, public Clock {
 public:
  Win32EventLoop();
  ~Win32EventLoop() override;
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) override;
  // The message wait counts whole milliseconds: `wait` rounded up.
  bool runFor(const std::function<bool()>& done, std::chrono::microseconds wait) override {
    return runUntil(done, m_clock.now() + std::chrono::ceil<std::chrono::milliseconds>(wait));
  }
  bool interruptRequested() const override { return m_interrupted; }

  // GetTickCount64, as the window timers.
  std::chrono::milliseconds now() const override { return m_clock.now(); }
  std::chrono::microseconds nowMicroseconds() const override { return m_clock.nowMicroseconds(); }
  void sleep(std::chrono::milliseconds duration) override { m_clock.sleep(duration); }

  // The gate the serial devices raise their events through (WindowEvents).
  EventGate& gate() { return m_gate; }

 private:
  static BOOL WINAPI consoleControl(DWORD type);
  // On the console handler's thread: true when a stop had been requested already.
  bool requestInterrupt();
  bool holds() const;

  TickClock m_clock;
  EventGate m_gate;
  HANDLE m_wake = nullptr;  // manual-reset event, set with the interrupt
  std::atomic<bool> m_interrupted{false};
  const std::function<bool()>* m_done = nullptr;  // while runUntil() runs
};

}  // namespace orven::platform::win32
