/*
 * Turns the check box and the interval text into the polling timer's period, with 0 for no
 * polling.
 */
#include "editing/Polling.h"

#include "text/Conversions.h"

namespace orven::editing {

std::int32_t intervalPeriod(std::string_view intervalText) {
  return periodFromSeconds(text::textToNumber(intervalText));
}

Polling::Polling(TimerRules& timer, platform::CheckBox& box, platform::EditBox& interval)
    : m_timer(timer), m_box(box), m_interval(interval) {}

std::int32_t Polling::pollingPeriod() const {
  return m_box.isChecked() ? intervalPeriod(m_interval.text()) : 0;
}

void Polling::intervalChanged() {
  // While the box is clear, typing an interval must not start the timer.
  if (m_box.isChecked()) {
    m_timer.setPeriod(intervalPeriod(m_interval.text()));
  }
}

}  // namespace orven::editing
