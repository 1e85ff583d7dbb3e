/*
 * Runs socket and posted events from the Qt event loop through the window's EventGate, and builds
 * the local device and the network line into one port on top of them. A readable descriptor
 * reports through its notifier, which stays off until its event has run; posted events carry a
 * generation number, by which drop() cancels them.
 */
#include "platform/qt/QtPortDevice.h"

#include <QMetaObject>

namespace orven::platform::qt {

QtSocketEvents::~QtSocketEvents() {
  for (auto& [fd, notifier] : m_notifiers) {
    delete notifier.data();
  }
}

void QtSocketEvents::watch(int fd, std::function<void()> ready) {
  unwatch(fd);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &m_context);
  m_notifiers[fd] = notifier;
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [this, notifier, ready = std::move(ready)] {
                     // Off until the event has run: the descriptor stays readable until then.
                     notifier->setEnabled(false);
                     // Enabled again before ready() is called, so that an unwatch() inside ready()
                     // has the last word.
                     m_gate.raise(notifier, [notifier, ready] {
                       notifier->setEnabled(true);
                       ready();
                     });
                   });
}

void QtSocketEvents::unwatch(int fd) {
  const auto found = m_notifiers.find(fd);
  if (found == m_notifiers.end()) {
    return;
  }
  if (QSocketNotifier* notifier = found->second) {
    notifier->setEnabled(false);
    // Its own event may be running: it goes once the loop is back, and its waiting event with it.
    notifier->deleteLater();
  }
  m_notifiers.erase(found);
}

void QtSocketEvents::post(const void* owner, std::function<void()> event) {
  // An event posted at generation 3 is skipped once drop() has made it 4. The number is tested
  // when the loop delivers the event and again when the gate runs it, since the gate may hold it
  // in between.
  const unsigned generation = m_generation[owner];
  QMetaObject::invokeMethod(
      &m_context,
      [this, owner, generation, event = std::move(event)] {
        if (m_generation[owner] != generation) {
          return;
        }
        m_gate.raise(&m_context, [this, owner, generation, event] {
          if (m_generation[owner] == generation) {
            event();
          }
        });
      },
      Qt::QueuedConnection);
}

QtPortDevice::QtPortDevice(EventGate& gate)
    : m_serial(gate),
      m_events(gate),
      m_socket(m_events),
      m_network(m_socket),
      m_port(m_serial, m_network) {}

}  // namespace orven::platform::qt
