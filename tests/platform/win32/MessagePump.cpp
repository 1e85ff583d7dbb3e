/*
 * Runs the calling thread's message queue until a condition holds, the queue is empty or a
 * deadline passes, and finds the popup menus and dialogs that open meanwhile. The pumps share one
 * step that drains the queue through the window system; two of them sleep between batches. While a
 * modal loop runs, control does not return to these pumps, so a thread timer runs the test's step
 * from inside that loop and reaches its object through a single file-level pointer.
 */
#include "MessagePump.h"

namespace orven::test::win32 {
namespace {

using Clock = std::chrono::steady_clock;

// Handles what is queued now; false when the queue was empty.
bool handleQueued(platform::win32::Win32WindowSystem& system) {
  MSG message;
  bool any = false;
  // The null window filter also takes messages that belong to no window, such as the timer ticks
  // of WhileModal.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    if (message.message != WM_QUIT) {
      system.processMessage(message);
    }
  }
  return any;
}

// Truncates to whole milliseconds, so 0.6 ms left gives 0, which the callers take as expired. A
// past deadline must give 0 too: cast to the unsigned DWORD, -5 would become a wait of 4294967291
// ms.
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
        // Peeking also delivers sent messages without returning them, so the condition may have
        // changed since the loop tested it.
        return done();
      }
      // MWMO_INPUTAVAILABLE makes the wait return for input that is already queued, even if an
      // earlier call has seen it.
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

namespace {
WhileModal* g_whileModal = nullptr;
}  // namespace

WhileModal::WhileModal(std::function<bool()> step, std::chrono::milliseconds limit)
    : m_step(std::move(step)), m_deadline(Clock::now() + limit) {
  g_whileModal = this;
  // Without a window the id argument is ignored and the system picks one, which stop() and tick()
  // need.
  m_timer = SetTimer(nullptr, 0, 20, &tick);
}

WhileModal::~WhileModal() {
  stop();
  g_whileModal = nullptr;
}

void WhileModal::stop() {
  if (m_timer != 0) {
    KillTimer(nullptr, m_timer);
    m_timer = 0;
  }
}

void CALLBACK WhileModal::tick(HWND, UINT, UINT_PTR id, DWORD) {
  WhileModal* self = g_whileModal;
  // KillTimer leaves a WM_TIMER that is already queued, so a tick can arrive after stop() or the
  // destructor; the null and id checks turn it away.
  if (self == nullptr || self->m_timer != id) {
    KillTimer(nullptr, id);
    return;
  }
  if (Clock::now() > self->m_deadline) {
    self->m_timedOut = true;
    self->stop();
    EndMenu();
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM) -> BOOL {
          wchar_t name[16] = {};
          GetClassNameW(hwnd, name, 16);
          if (std::wstring_view(name) == L"#32770") {
            // Posted, not sent, so the dialog handles it after this callback has returned.
            PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
          }
          return TRUE;
        },
        0);
    return;
  }
  if (self->m_step()) {
    self->m_done = true;
    self->stop();
  }
}

HWND openMenu() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

std::vector<std::wstring> openMenuItems() {
  std::vector<std::wstring> items;
  HWND window = openMenu();
  if (window == nullptr) {
    return items;
  }
  auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
  for (int i = 0; menu != nullptr && i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    items.emplace_back(text);
  }
  return items;
}

HWND openDialog(std::wstring_view title) {
  struct Search {
    std::wstring_view title;
    HWND found = nullptr;
  } search{title};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        wchar_t name[16] = {};
        wchar_t text[256] = {};
        GetClassNameW(hwnd, name, 16);
        GetWindowTextW(hwnd, text, 256);
        if (std::wstring_view(name) == L"#32770" && IsWindowVisible(hwnd) && s.title == text) {
          s.found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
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
