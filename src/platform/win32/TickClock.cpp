/*
 * Reads the system tick count and puts the calling thread to sleep.
 */
#include "platform/win32/TickClock.h"

#include <algorithm>

#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

std::chrono::milliseconds TickClock::now() const {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(GetTickCount64()));
}

void TickClock::sleep(std::chrono::milliseconds duration) {
  if (duration.count() > 0) {
    // INFINITE would sleep for good, so longer waits are cut to one millisecond less.
    Sleep(static_cast<DWORD>(
        std::min<std::chrono::milliseconds::rep>(duration.count(), INFINITE - 1)));
  }
}

}  // namespace orven::platform::win32
