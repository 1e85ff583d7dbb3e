#pragma once
// A hidden message-only window of the user-interface thread: the target of messages posted from
// the serial reader and of the wake-ups of deferred events. Messages still queued for it when
// it is destroyed are discarded by the system.

#include <functional>

#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

class MessageWindow {
 public:
  using Handler = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;

  // WM_TIMER and messages from WM_APP on go to `handler`, on the thread that creates the
  // window.
  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return m_hwnd; }
  // Safe from any thread. False when the message could not be queued.
  bool post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  Handler m_handler;
  HWND m_hwnd = nullptr;
};

}  // namespace orven::platform::win32
