#pragma once
// Contract of a timer as the core uses it.

#include <chrono>
#include <functional>

namespace orven::platform {

// A periodic timer of the user-interface thread. start(p) (p > 0; callers never pass less)
// (re)starts it: the first tick comes p after the call, then one every p. stop() ends the
// ticks; a tick not yet handled is dropped. A tick that falls due while the user-interface
// thread is busy waits, and at most one tick of a timer is ever pending: ticks never pile up.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void start(std::chrono::milliseconds period) = 0;
  virtual void stop() = 0;
  virtual void onTick(std::function<void()> handler) = 0;
};

}  // namespace orven::platform
