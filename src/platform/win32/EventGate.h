#pragma once
// Keeps the controls' events one at a time and in order. The window system raises every event
// of every control through one gate: an event raised while another one's handler runs (a
// notification that a handler's own call on some control sends back synchronously, say) waits
// in the gate's queue and runs from the message loop once the running handler has returned.
// A handler that runs a modal loop (a dialog) sees its window's wake-ups dispatched inside it;
// they leave the queue alone, and the handler's return wakes it again.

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
  // Runs `task` from the message loop, outside the gate: not as an event, and whether or not a
  // handler runs then. For the system's own modal loops that a handler asks for (a popup menu,
  // a message box): they start once the handler has returned, and events go on while they run.
  void post(const void* owner, std::function<void()> task);
  // Drops the waiting events and tasks of `owner` (a window that is gone).
  void discard(const void* owner);
  // True while an event's handler runs.
  bool busy() const { return m_running; }
  // True when an event raised now would run at once.
  bool idle() const { return !m_running && m_waiting.empty() && !held(); }

  // For as long as it lives no event runs: a modal dialog of the core is open, and events wait
  // until it has returned.
  class Modal {
   public:
    explicit Modal(EventGate& gate) : m_gate(gate) { ++m_gate.m_modal; }
    ~Modal() {
      if (--m_gate.m_modal == 0 && !m_gate.m_waiting.empty()) {
        m_gate.wake();
      }
    }
    Modal(const Modal&) = delete;
    Modal& operator=(const Modal&) = delete;

   private:
    EventGate& m_gate;
  };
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
  void runTask();
  bool held() const { return m_modal > 0 || (m_hold && m_hold()); }

  std::deque<Waiting> m_waiting;
  std::deque<Waiting> m_tasks;
  bool m_running = false;
  int m_modal = 0;
  bool m_wakePosted = false;
  std::function<bool()> m_hold;
  MessageWindow m_wake;
};

}  // namespace orven::platform::win32
