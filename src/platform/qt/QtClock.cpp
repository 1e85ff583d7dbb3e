/*
 * Sleeps by blocking the calling thread.
 */
#include "platform/qt/QtClock.h"

#include <QThread>

namespace orven::platform::qt {

void QtClock::sleep(std::chrono::milliseconds duration) {
  // Cast to unsigned, -1 would become a huge wait.
  if (duration.count() > 0) {
    QThread::msleep(static_cast<unsigned long>(duration.count()));
  }
}

}  // namespace orven::platform::qt
