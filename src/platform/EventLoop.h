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
  // The user asked the program to stop (Ctrl+C; SIGINT, SIGTERM; on Windows also Ctrl+Break
  // and closing the console). Stays true once set.
  virtual bool interruptRequested() const = 0;
};

}  // namespace orven::platform
