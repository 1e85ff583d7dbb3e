#pragma once

#include <QElapsedTimer>

#include "platform/Clock.h"

namespace orven::platform::qt {

// QElapsedTimer and QTimer both run on the monotonic clock.
class QtClock final : public Clock {
 public:
  QtClock() { m_start.start(); }
  std::chrono::milliseconds now() const override {
    return std::chrono::milliseconds(m_start.elapsed());
  }
  std::chrono::microseconds nowMicroseconds() const override {
    return std::chrono::microseconds(m_start.nsecsElapsed() / 1000);
  }
  // QThread::msleep processes no events.
  void sleep(std::chrono::milliseconds duration) override;

 private:
  QElapsedTimer m_start;
};

}  // namespace orven::platform::qt
