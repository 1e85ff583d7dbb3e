#pragma once
// Automatic polling: while the check box is ticked, the read procedure runs every N seconds,
// N being the number in the interval box (fractions allowed).

#include <cstdint>
#include <functional>
#include <string_view>

#include "editing/TimerRules.h"
#include "platform/Controls.h"

namespace orven::editing {

// The period of an interval text: its leading number of seconds times 1000, truncated.
std::int32_t intervalPeriod(std::string_view intervalText);

class Polling {
 public:
  Polling(TimerRules& timer, platform::CheckBox& box, platform::EditBox& interval);

  // 0 while the box is clear, else the period of the interval text.
  std::int32_t pollingPeriod() const;

  // The check box was clicked (it has toggled already).
  void boxClicked() { m_timer.setPeriod(pollingPeriod()); }
  // The user changed the interval text; only matters while the box is ticked.
  void intervalChanged();

  // Stops the timer without touching the box (an edit begins, the link closes).
  void stop() { m_timer.setPeriod(0); }
  // Gives the timer the polling period again (after the follow-up read).
  void restore() { m_timer.setPeriod(pollingPeriod()); }

 private:
  TimerRules& m_timer;
  platform::CheckBox& m_box;
  platform::EditBox& m_interval;
};

}  // namespace orven::editing
