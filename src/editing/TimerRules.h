#pragma once
// A window timer driven by its period, as both the polling and the follow-up timer are:
// - a negative period is taken as 0;
// - setting the period the timer already has changes nothing (a running countdown goes on);
// - 0 stops it;
// - another positive period restarts it, the first tick one full period later.

#include <cstdint>
#include <functional>

#include "platform/Controls.h"

namespace orven::editing {

class TimerRules {
 public:
  explicit TimerRules(platform::Timer& timer) : m_timer(timer) {}

  void setPeriod(std::int32_t milliseconds);
  std::int32_t period() const { return m_period; }
  void onTick(std::function<void()> handler) { m_timer.onTick(std::move(handler)); }

 private:
  platform::Timer& m_timer;
  std::int32_t m_period = 0;
};

// Milliseconds from a count of seconds, truncated toward zero. Values that do not fit a signed
// 32-bit period are capped at its largest value (about 24.8 days) rather than wrapped.
std::int32_t periodFromSeconds(double seconds);

}  // namespace orven::editing
