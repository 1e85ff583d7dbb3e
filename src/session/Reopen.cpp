/*
 * Loops over wait, stop check and open, in that order, so a stop during the wait prevents another
 * open.
 */
#include "session/Reopen.h"

namespace orven::session {

bool reopenLine(const ReopenHooks& hooks, const platform::Clock& clock, FirstTry first) {
  for (bool wait = first == FirstTry::AfterPeriod;; wait = true) {
    if (wait) {
      hooks.waitUntil(clock.now() + kReopenPeriod);
    }
    if (hooks.stopped()) {
      return false;
    }
    if (hooks.open()) {
      return true;
    }
  }
}

}  // namespace orven::session
