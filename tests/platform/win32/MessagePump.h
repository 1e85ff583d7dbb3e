#pragma once
// Bounded message pumps for tests of the Win32 platform: they run the window system's own
// message handling (Esc first, then translate and dispatch) for as long as a test waits.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Runs `step` every 20 ms from a thread timer, which the system's modal loops (a popup menu, a
// dialog, a message box) dispatch as the test's own pump does, until it returns true. Past
// `limit` it ends the thread's modal loops instead (the menu, its dialogs), so that a failing
// test does not hang inside one. One at a time.
class WhileModal {
 public:
  explicit WhileModal(std::function<bool()> step, std::chrono::milliseconds limit = 5s);
  ~WhileModal();
  WhileModal(const WhileModal&) = delete;
  WhileModal& operator=(const WhileModal&) = delete;
  // The step has returned true.
  bool done() const { return m_done; }
  bool timedOut() const { return m_timedOut; }

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR id, DWORD);
  void stop();

  std::function<bool()> m_step;
  std::chrono::steady_clock::time_point m_deadline;
  UINT_PTR m_timer = 0;
  bool m_done = false;
  bool m_timedOut = false;
};

// The thread's open popup menu window ("#32768"), null when none is shown.
HWND openMenu();
// The texts of the items of the open popup menu, in order.
std::vector<std::wstring> openMenuItems();
// A shown dialog or message box ("#32770") of this thread titled `title`, null for none.
HWND openDialog(std::wstring_view title);

// Runs InitCommonControlsEx once per process.
void initCommonControls();

}  // namespace orven::test::win32
