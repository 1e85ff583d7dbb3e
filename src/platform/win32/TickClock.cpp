#include "platform/win32/TickClock.h"

#include <algorithm>

#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

std::chrono::milliseconds TickClock::now() const {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(GetTickCount64()));
}

std::chrono::microseconds TickClock::nowMicroseconds() const {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const auto seconds = counter.QuadPart / frequency.QuadPart;
  const auto rest = counter.QuadPart % frequency.QuadPart;
  return std::chrono::microseconds(seconds * 1'000'000 + rest * 1'000'000 / frequency.QuadPart);
}

void TickClock::sleep(std::chrono::milliseconds duration) {
  if (duration.count() > 0) {
    // INFINITE would sleep for good, so longer waits are cut to one millisecond less.
    Sleep(static_cast<DWORD>(
        std::min<std::chrono::milliseconds::rep>(duration.count(), INFINITE - 1)));
  }
}

}  // namespace orven::platform::win32
