#pragma once
// A timer driven by its period, as the polling and the follow-up timer are:
// - a negative period is taken as 0;
// - setting the period the timer already has changes nothing (a running countdown goes on);
// - 0 stops it;
// - another positive period restarts it, the first tick one full period later.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Timer.h"

namespace orven::session {

class PeriodTimer {
 public:
  explicit PeriodTimer(platform::Timer& timer) : m_timer(timer) {}

  void setPeriod(std::chrono::milliseconds period);
  std::chrono::milliseconds period() const { return m_period; }
  bool running() const { return m_period.count() > 0; }
  void onTick(std::function<void()> handler) { m_timer.onTick(std::move(handler)); }

 private:
  platform::Timer& m_timer;
  std::chrono::milliseconds m_period{0};
};

// Milliseconds from a count of seconds, truncated toward zero. Values that do not fit a signed
// 32-bit period are capped at its largest value (about 24.8 days) rather than wrapped.
std::chrono::milliseconds periodFromSeconds(double seconds);

// The polling period of an interval text: its leading number of seconds (full-width digits
// allowed, trailing characters ignored) times 1000, truncated; 0 without a number.
std::chrono::milliseconds intervalPeriod(std::string_view intervalText);

}  // namespace orven::session
