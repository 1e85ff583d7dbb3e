#pragma once
// Keeps the controls' promise that an event never runs inside another: an event raised while a
// handler runs (Qt can emit signals from inside a call the core makes, e.g. readyRead while a
// serial write waits, or anything while a handler shows a dialog's nested loop) waits in the
// gate and runs after the running handler has returned, in the order the events came.

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <type_traits>

namespace orven::platform::qt {

class EventGate {
 public:
  // Runs `event` now, or, while another event runs or earlier ones still wait, keeps it to run
  // once the event loop is back at the top. A waiting event is dropped if `context` is
  // destroyed first. After close() every event is dropped.
  void raise(QObject* context, std::function<void()> event);
  // The window is gone or going: no event reaches the core any more.
  void close();

 private:
  struct Waiting {
    QPointer<QObject> context;
    std::function<void()> event;
  };
  void run(const std::function<void()>& event);
  // Posts one drain of the waiting events, unless one is posted already. Nothing is posted while
  // a handler runs, so a nested loop (a dialog's) stays idle while events wait.
  void postDrain();
  void drain();

  int m_depth = 0;
  bool m_closed = false;
  bool m_drainPosted = false;
  std::deque<Waiting> m_waiting;
  // The target of the posted drain: a drain still queued when the gate goes is dropped with it.
  QObject m_drainTarget;
};

// Calls a copy of `handler`, so that a handler may replace itself while it runs.
template <typename... Args>
void callHandler(const std::function<void(Args...)>& handler, std::type_identity_t<Args>... args) {
  if (std::function<void(Args...)> copy = handler) {
    copy(args...);
  }
}

}  // namespace orven::platform::qt
