#include "platform/win32/Win32EventLoop.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace orven::platform::win32 {
namespace {

// How long the handler keeps a program alive whose console is closing; the system ends it
// sooner (after 5 s on current Windows).
constexpr DWORD kCloseGrace = 10000;

// The loops there are, for the console handler, which the system calls without a context.
std::mutex& loopsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<Win32EventLoop*>& loops() {
  static std::vector<Win32EventLoop*> all;
  return all;
}

}  // namespace

Win32EventLoop::Win32EventLoop() {
  m_wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_gate.holdWhile([this] { return holds(); });
  std::lock_guard lock(loopsMutex());
  if (loops().empty()) {
    SetConsoleCtrlHandler(&consoleControl, TRUE);
  }
  loops().push_back(this);
}

Win32EventLoop::~Win32EventLoop() {
  {
    std::lock_guard lock(loopsMutex());
    std::erase(loops(), this);
    if (loops().empty()) {
      SetConsoleCtrlHandler(&consoleControl, FALSE);
    }
  }
  if (m_wake != nullptr) {
    CloseHandle(m_wake);
  }
}

bool Win32EventLoop::runUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds deadline) {
  m_done = &done;
  struct Reset {
    const std::function<bool()>*& done;
    ~Reset() { done = nullptr; }
  } reset{m_done};
  bool finished = done();
  while (!finished && !m_interrupted) {
    const std::chrono::milliseconds now = m_clock.now();
    if (now >= deadline) {
      break;
    }
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Nothing of this program posts WM_QUIT; there is no message loop to end.
      if (message.message != WM_QUIT) {
        DispatchMessageW(&message);
      }
      finished = done();
      continue;
    }
    const auto wait = static_cast<DWORD>(
        std::min<std::chrono::milliseconds::rep>((deadline - now).count(), INFINITE - 1));
    MsgWaitForMultipleObjectsEx(m_wake != nullptr ? 1 : 0, &m_wake, wait, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
  return finished;
}

bool Win32EventLoop::holds() const {
  return m_done == nullptr || m_interrupted || (*m_done)();
}

bool Win32EventLoop::requestInterrupt() {
  const bool again = m_interrupted.exchange(true);
  if (m_wake != nullptr) {
    SetEvent(m_wake);
  }
  return again;
}

BOOL WINAPI Win32EventLoop::consoleControl(DWORD type) {
  bool again = false;
  {
    std::lock_guard lock(loopsMutex());
    for (Win32EventLoop* loop : loops()) {
      again = loop->requestInterrupt() || again;
    }
  }
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // FALSE hands a repeated one on to the system's handler, which ends the program.
      return again ? FALSE : TRUE;
    default:
      // The console is closing (or the user logging off): the system ends the program once
      // this returns; until then it may finish.
      Sleep(kCloseGrace);
      return FALSE;
  }
}

}  // namespace orven::platform::win32
