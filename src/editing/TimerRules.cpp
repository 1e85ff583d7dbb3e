/*
 * Starts, restarts or stops a window timer when its period changes, and converts seconds into such
 * a period.
 */
#include "editing/TimerRules.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace orven::editing {

void TimerRules::setPeriod(std::int32_t milliseconds) {
  const std::int32_t period = milliseconds < 0 ? 0 : milliseconds;
  if (period == m_period) {
    return;
  }
  m_period = period;
  if (period == 0) {
    m_timer.stop();
  } else {
    m_timer.start(std::chrono::milliseconds(period));
  }
}

std::int32_t periodFromSeconds(double seconds) {
  // Fractions of a millisecond are dropped: 1.2345 s gives 1234.
  const double ms = std::trunc(seconds * 1000.0);
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  // NaN would pass both range checks below and reach the cast, which is undefined for it.
  if (std::isnan(ms)) {
    return 0;
  }
  if (ms >= kMax) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (ms <= kMin) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(ms);
}

}  // namespace orven::editing
