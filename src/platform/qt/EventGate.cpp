/*
 * Runs an event directly when the gate is idle, else queues it; leaving the outermost handler
 * posts a single queued call that empties the queue in order.
 */
#include "platform/qt/EventGate.h"

#include <QMetaObject>

namespace orven::platform::qt {

void EventGate::raise(QObject* context, std::function<void()> event) {
  if (m_closed) {
    return;
  }
  // Queuing behind earlier events even at depth 0 keeps the order.
  if (m_depth > 0 || !m_waiting.empty()) {
    m_waiting.push_back({context, std::move(event)});
    postDrain();
    return;
  }
  run(event);
}

void EventGate::close() {
  m_closed = true;
  m_waiting.clear();
}

void EventGate::run(const std::function<void()>& event) {
  ++m_depth;
  struct Leave {
    EventGate& gate;
    ~Leave() {
      if (--gate.m_depth == 0 && !gate.m_waiting.empty()) {
        gate.postDrain();
      }
    }
  } leave{*this};
  event();
}

void EventGate::postDrain() {
  if (m_depth > 0 || m_drainPosted) {
    return;
  }
  m_drainPosted = true;
  QMetaObject::invokeMethod(
      &m_drainTarget,
      [this] {
        m_drainPosted = false;
        drain();
      },
      Qt::QueuedConnection);
}

void EventGate::drain() {
  while (!m_waiting.empty() && m_depth == 0 && !m_closed) {
    // Moved out first, since the event may queue more or close the gate, which clears the deque.
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    if (next.context) {
      run(next.event);
    }
  }
}

}  // namespace orven::platform::qt
