#pragma once
// The request interlock: a read-all request or the mode-switch command goes out only once the
// meter has answered the previous request with at least one byte (indicator green), so two
// requests never overlap on the line. A meter that stays silent for the reply time-out is
// asked again, so one lost reply cannot stop the tool for good. While a reply is still
// arriving, "Read Data" and a polling tick wait for it, so polling faster than a reply lasts
// cannot cut every reply short.

#include <chrono>
#include <cstdint>

#include "link/LinkIndicator.h"
#include "platform/Clock.h"

namespace orven::link {

class RequestInterlock {
 public:
  // The usual Modbus master default; the slowest reply (89 bytes at 2400 baud) takes < 400 ms.
  static constexpr std::chrono::milliseconds kReplyTimeout{1000};
  // A reply whose bytes stop for this long has stopped arriving (a byte takes 4.6 ms at 2400
  // baud; a USB adapter hands bytes over every few milliseconds).
  static constexpr std::chrono::milliseconds kReplyGap{100};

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
  // `replyLength` is the length of the reply that request awaits, 0 when not known.
  void requestHandled(bool sent, std::int32_t replyLength = 0) {
    m_indicator.set(kRed);
    if (sent) {
      m_sent = true;
      m_sentAt = m_clock.now();
      m_awaitedLength = replyLength;
      m_collected = 0;
    }
  }

  // A received byte was collected into the reply (not dropped during an edit).
  void byteCollected() {
    ++m_collected;
    m_lastByteAt = m_clock.now();
  }

  // The reply to the last request that went out is still arriving: at least one and fewer
  // than its length of bytes collected since, the last one less than the reply gap ago, and
  // the reply time-out not passed.
  bool replyArriving() const {
    const std::chrono::milliseconds now = m_clock.now();
    return m_sent && m_collected >= 1 && m_collected < m_awaitedLength &&
           now - m_lastByteAt < kReplyGap && now - m_sentAt < kReplyTimeout;
  }

 private:
  LinkIndicator& m_indicator;
  const platform::Clock& m_clock;
  bool m_sent = false;
  std::chrono::milliseconds m_sentAt{0};
  std::int32_t m_awaitedLength = 0;
  std::int32_t m_collected = 0;  // bytes collected since the last request went out
  std::chrono::milliseconds m_lastByteAt{0};
};

}  // namespace orven::link
