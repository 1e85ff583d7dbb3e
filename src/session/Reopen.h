#pragma once
// The one rule for a line that was lost: it is tried again once every kReopenPeriod until it
// opens or the caller stops.

#include <chrono>
#include <functional>

#include "platform/Clock.h"

namespace orven::session {

// How often a lost line is tried again.
inline constexpr std::chrono::milliseconds kReopenPeriod{1000};

// Whether the first try comes at once or one period after the loss.
enum class FirstTry { Now, AfterPeriod };

struct ReopenHooks {
  // Opens the line; true once it is open.
  std::function<bool()> open;
  // Spends the time until `deadline` between two tries: a caller that serves a broker or
  // sockets meanwhile does so here.
  std::function<void(std::chrono::milliseconds deadline)> waitUntil;
  // Ends the tries (the user asked the program to stop).
  std::function<bool()> stopped;
};

// True once the line opened, false when stopped() held first. A window that cannot block runs
// the same rule on a timer of kReopenPeriod.
bool reopenLine(const ReopenHooks& hooks, const platform::Clock& clock, FirstTry first);

}  // namespace orven::session
