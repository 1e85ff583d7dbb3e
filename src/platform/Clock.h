#pragma once
// Time as the core sees it: the clock the window timers run on, and a blocking sleep.

#include <chrono>

namespace orven::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time on the clock that drives the window timers.
  virtual std::chrono::milliseconds now() const = 0;
  // The same clock to the microsecond where the platform has one, for time stamps of frames on
  // the line; now() where it has not.
  virtual std::chrono::microseconds nowMicroseconds() const { return now(); }
  // Blocks the calling (user-interface) thread for `duration`; no event of any kind is
  // handled meanwhile: timer ticks and received bytes wait until the running handler returns.
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace orven::platform
