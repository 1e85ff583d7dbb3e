#pragma once
// Timers the core owns itself, beside the window timers of its layout.

#include <memory>

#include "platform/Timer.h"

namespace orven::platform {

class TimerFactory {
 public:
  virtual ~TimerFactory() = default;
  // A timer that belongs to no window, created stopped. It keeps the Timer contract
  // (platform/Controls.h): its ticks are events of the user-interface thread, never raised
  // while another handler runs, and a tick not yet handled is dropped by stop() and by the
  // timer's destruction. Every timer must be destroyed before the factory that made it.
  virtual std::unique_ptr<Timer> createTimer() = 0;
};

}  // namespace orven::platform
