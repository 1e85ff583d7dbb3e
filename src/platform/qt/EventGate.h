#pragma once
// Keeps the controls' promise that an event never runs inside another: an event raised while a
// handler runs (Qt can emit signals from inside a call the core makes, e.g. readyRead while a
// serial write waits) is queued and runs after the running handler has returned.

#include <functional>
#include <type_traits>

class QObject;

namespace orven::platform::qt {

class EventGate {
 public:
  // Runs `event` now, or, while another event runs, queues it to run once the event loop is
  // back. A queued event is dropped if `context` is destroyed first. After close() every event
  // is dropped.
  void raise(QObject* context, std::function<void()> event);
  // The window is gone or going: no event reaches the core any more.
  void close() { m_closed = true; }

 private:
  int m_depth = 0;
  bool m_closed = false;
};

// Calls a copy of `handler`, so that a handler may replace itself while it runs.
template <typename... Args>
void callHandler(const std::function<void(Args...)>& handler, std::type_identity_t<Args>... args) {
  if (std::function<void(Args...)> copy = handler) {
    copy(args...);
  }
}

}  // namespace orven::platform::qt
