#pragma once
// The events of one window's controls: raised through the window system's gate, and dropped
// once the window is gone.

#include <functional>

#include "platform/win32/EventGate.h"
#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

class WindowEvents {
 public:
  explicit WindowEvents(EventGate& gate) : m_gate(gate) {}
  ~WindowEvents() { close(); }
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;

  void raise(std::function<void()> event) {
    if (m_open) {
      m_gate.raise(this, std::move(event));
    }
  }
  void defer(std::function<void()> event) {
    if (m_open) {
      m_gate.defer(this, std::move(event));
    }
  }
  // A modal loop of the system to start from the message loop (EventGate::post).
  void post(std::function<void()> task) {
    if (m_open) {
      m_gate.post(this, std::move(task));
    }
  }
  // The window is gone: waiting events are dropped, later ones ignored.
  void close() {
    m_open = false;
    m_gate.discard(this);
  }
  bool busy() const { return m_gate.busy(); }
  bool idle() const { return m_gate.idle(); }
  EventGate& gate() { return m_gate; }

 private:
  EventGate& m_gate;
  bool m_open = true;
};

// What the window hands on to one of its child controls.
class ChildControl {
 public:
  virtual ~ChildControl() = default;
  virtual HWND handle() const = 0;
  // A WM_COMMAND notification code sent by this control.
  virtual void command(UINT /*code*/) {}
  // A WM_NOTIFY from this control, or from a tooltip about it. True when handled; `result`
  // is then the notification's answer.
  virtual bool notify(const NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
  virtual bool drawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }
  // WM_CONTEXTMENU from this control or a child of it; `at` in screen coordinates, (-1, -1)
  // for a key (Menu key, Shift+F10). True when handled.
  virtual bool contextMenu(POINT /*at*/) { return false; }
  // The flat theme was switched on; the control's frame has been computed again.
  virtual void themeChanged() {}
};

}  // namespace orven::platform::win32
