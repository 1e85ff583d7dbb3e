#include "MessagePump.h"

namespace orven::test::win32 {
namespace {

using Clock = std::chrono::steady_clock;

// Handles what is queued now; false when the queue was empty.
bool handleQueued(platform::win32::Win32WindowSystem& system) {
  MSG message;
  bool any = false;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    if (message.message != WM_QUIT) {
      system.processMessage(message);
    }
  }
  return any;
}

DWORD remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

}  // namespace

bool pumpUntil(platform::win32::Win32WindowSystem& system, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done()) {
    if (!handleQueued(system)) {
      const DWORD wait = remainingMs(deadline);
      if (wait == 0) {
        return done();
      }
      MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  return true;
}

void pumpPending(platform::win32::Win32WindowSystem& system, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (handleQueued(system) && Clock::now() < deadline) {
  }
}

void pumpFor(platform::win32::Win32WindowSystem& system, std::chrono::milliseconds duration) {
  const Clock::time_point deadline = Clock::now() + duration;
  while (remainingMs(deadline) > 0) {
    if (!handleQueued(system)) {
      MsgWaitForMultipleObjectsEx(0, nullptr, remainingMs(deadline), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    }
  }
}

void initCommonControls() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)done;
}

}  // namespace orven::test::win32
