#pragma once
// The event loop of a program without a window (the command-line tool), which waits for one
// thing at a time: the answer to a request, the next reading, the device coming back.

#include <chrono>
#include <functional>

namespace orven::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Handles the events of the serial devices (received bytes, a failed device) one at a time,
  // each to completion, until `done()` holds, the clock (platform/Clock.h, whose time the
  // loop shares) reaches `deadline`, or an interrupt has been requested. done() is checked
  // first and after each event. Returns done(). Never called from inside an event's handler.
  virtual bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) = 0;
  // The same for `wait` from the call on, to the microsecond where the platform waits that
  // finely (the silence between two frames on the line is a third of a millisecond at 115200
  // baud); a platform that waits in whole milliseconds rounds `wait` up to them, so the wait
  // never ends early. Never busy: the loop sleeps until an event or the end.
  virtual bool runFor(const std::function<bool()>& done, std::chrono::microseconds wait) = 0;
  // The user asked the program to stop (Ctrl+C; SIGINT, SIGTERM; on Windows also Ctrl+Break
  // and closing the console). Stays true once set.
  virtual bool interruptRequested() const = 0;
};

}  // namespace orven::platform
