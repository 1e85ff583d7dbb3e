/*
 * Turns interval texts and second counts into millisecond periods, and passes a period on to the
 * platform timer only when it differs from the stored one.
 */
#include "session/PeriodTimer.h"

#include <cmath>
#include <limits>

#include "text/Conversions.h"

namespace orven::session {

void PeriodTimer::setPeriod(std::chrono::milliseconds period) {
  if (period.count() < 0) {
    period = std::chrono::milliseconds(0);
  }
  // Negative input is clamped before this test, so -5 matches a stored 0 and returns without
  // another stop().
  if (period == m_period) {
    return;
  }
  m_period = period;
  if (period.count() == 0) {
    m_timer.stop();
  } else {
    m_timer.start(period);
  }
}

std::chrono::milliseconds periodFromSeconds(double seconds) {
  const double ms = std::trunc(seconds * 1000.0);
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  // NaN fails both range tests below and would reach the integer cast, which is undefined for it.
  if (std::isnan(ms)) {
    return std::chrono::milliseconds(0);
  }
  if (ms >= kMax) {
    return std::chrono::milliseconds(std::numeric_limits<std::int32_t>::max());
  }
  if (ms <= kMin) {
    return std::chrono::milliseconds(std::numeric_limits<std::int32_t>::min());
  }
  return std::chrono::milliseconds(static_cast<std::int32_t>(ms));
}

std::chrono::milliseconds intervalPeriod(std::string_view intervalText) {
  return periodFromSeconds(text::textToNumber(intervalText));
}

}  // namespace orven::session
