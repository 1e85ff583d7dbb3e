#include "platform/qt/EventGate.h"

#include <QMetaObject>
#include <QObject>

namespace orven::platform::qt {

void EventGate::raise(QObject* context, std::function<void()> event) {
  if (m_closed) {
    return;
  }
  if (m_depth > 0) {
    QMetaObject::invokeMethod(
        context,
        [this, context, event = std::move(event)]() mutable { raise(context, std::move(event)); },
        Qt::QueuedConnection);
    return;
  }
  ++m_depth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{m_depth};
  event();
}

}  // namespace orven::platform::qt
