#pragma once
// Time on the clock that WM_TIMER runs on: GetTickCount64, in milliseconds since boot.

#include "platform/Clock.h"

namespace orven::platform::win32 {

class TickClock final : public Clock {
 public:
  std::chrono::milliseconds now() const override;
  // QueryPerformanceCounter: the same monotonic time, to the microsecond.
  std::chrono::microseconds nowMicroseconds() const override;
  // Sleep(): the thread handles no message meanwhile.
  void sleep(std::chrono::milliseconds duration) override;
};

}  // namespace orven::platform::win32
