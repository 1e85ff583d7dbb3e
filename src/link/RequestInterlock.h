#pragma once
// The request interlock: a read-all request or the mode-switch command goes out only once the
// meter has answered the previous request with at least one byte (indicator green), so two
// requests never overlap on the line. A meter that stays silent for the reply time-out is
// asked again, so one lost reply cannot stop the tool for good.

#include <chrono>

#include "link/LinkIndicator.h"
#include "platform/Clock.h"

namespace orven::link {

class RequestInterlock {
 public:
  // The usual Modbus master default; the slowest reply (89 bytes at 2400 baud) takes < 400 ms.
  static constexpr std::chrono::milliseconds kReplyTimeout{1000};

  RequestInterlock(LinkIndicator& indicator, const platform::Clock& clock)
      : m_indicator(indicator), m_clock(clock) {}

  // Green, or red with no byte received for the reply time-out since the last request went
  // out. Never while grey or black.
  bool maySend() const {
    const platform::Colorref colour = m_indicator.colour();
    return colour == kGreen ||
           (colour == kRed && m_sent && m_clock.now() - m_sentAt >= kReplyTimeout);
  }

  // A request or command has been handled: the indicator turns red. The time-out counts from
  // the last one that went out (`sent`), so requests held back meanwhile do not postpone it.
  void requestHandled(bool sent) {
    m_indicator.set(kRed);
    if (sent) {
      m_sent = true;
      m_sentAt = m_clock.now();
    }
  }

 private:
  LinkIndicator& m_indicator;
  const platform::Clock& m_clock;
  bool m_sent = false;
  std::chrono::milliseconds m_sentAt{0};
};

}  // namespace orven::link
