#pragma once
// Keeps the controls' events one at a time and in order. The window system raises every event
// of every control through one gate: an event raised while another one's handler runs (a
// notification that a handler's own call on some control sends back synchronously, say) waits
// in the gate's queue and runs from the message loop once the running handler has returned.

#include <deque>
#include <functional>

#include "platform/win32/MessageWindow.h"

namespace orven::platform::win32 {

class EventGate {
 public:
  EventGate();
  EventGate(const EventGate&) = delete;
  EventGate& operator=(const EventGate&) = delete;

  // Runs `event` now, unless a handler is running or earlier events still wait: then it waits
  // behind them. `owner` tags the event for discard().
  void raise(const void* owner, std::function<void()> event);
  // Always waits: runs from the message loop, after the message now being handled.
  void defer(const void* owner, std::function<void()> event);
  // Drops the waiting events of `owner` (a window that is gone).
  void discard(const void* owner);
  // True while an event's handler runs.
  bool busy() const { return m_running; }
  // While `hold()` is true no event runs: raise() queues it as defer() does, and the queue
  // waits for the next wake-up at which hold() is false. A program without a window holds the
  // events outside its event loop, and once what the loop waits for has come, so that each
  // runs inside a wait of the loop. Without a hold (the window's gate) nothing is held.
  void holdWhile(std::function<bool()> hold) { m_hold = std::move(hold); }

 private:
  struct Waiting {
    const void* owner;
    std::function<void()> event;
  };
  void run(const std::function<void()>& event);
  void drain();
  void wake();
  bool held() const { return m_hold && m_hold(); }

  std::deque<Waiting> m_waiting;
  bool m_running = false;
  bool m_wakePosted = false;
  std::function<bool()> m_hold;
  MessageWindow m_wake;
};

}  // namespace orven::platform::win32
