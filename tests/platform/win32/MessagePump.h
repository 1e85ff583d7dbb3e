#pragma once
// Bounded message pumps for tests of the Win32 platform: they run the window system's own
// message handling (Esc first, then translate and dispatch) for as long as a test waits.

#include <chrono>
#include <functional>

#include "platform/win32/Win32WindowSystem.h"

namespace orven::test::win32 {

using namespace std::chrono_literals;

// Handles messages until `done` holds or `limit` has passed; true when `done` held. WM_QUIT
// (posted when a test's last window closes) is taken off the queue and ignored.
bool pumpUntil(platform::win32::Win32WindowSystem& system, const std::function<bool()>& done,
               std::chrono::milliseconds limit = 5s);

// Handles the messages that are in the queue now, and those they post, until it is empty
// (at most `limit`).
void pumpPending(platform::win32::Win32WindowSystem& system, std::chrono::milliseconds limit = 2s);

// Handles messages for `duration`, waiting for them in between.
void pumpFor(platform::win32::Win32WindowSystem& system, std::chrono::milliseconds duration);

// Runs InitCommonControlsEx once per process.
void initCommonControls();

}  // namespace orven::test::win32
