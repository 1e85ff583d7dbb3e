/*
 * Decides whether the next request may go out and whether a reply is still coming in, from the
 * link state, the last send time and the bytes counted since.
 */
#include "session/RequestInterlock.h"

#include <utility>

namespace orven::session {

RequestInterlock::RequestInterlock(const platform::Clock& clock,
                                   std::function<void(LinkState)> changed)
    : m_clock(clock), m_changed(std::move(changed)) {}

void RequestInterlock::set(LinkState state) {
  if (state != m_state) {
    m_state = state;
    if (m_changed) {
      m_changed(state);
    }
  }
}

void RequestInterlock::byteCollected() {
  ++m_collected;
  m_lastByteAt = m_clock.now();
}

bool RequestInterlock::maySend() const {
  // m_sent guards the initial m_sentAt of 0, which would otherwise pass for a request sent long
  // ago.
  return m_state == LinkState::Answered ||
         (m_state == LinkState::Waiting && m_sent && m_clock.now() - m_sentAt >= kReplyTimeout);
}

void RequestInterlock::requestHandled(bool sent, std::int32_t replyLength) {
  set(LinkState::Waiting);
  if (sent) {
    m_sent = true;
    m_sentAt = m_clock.now();
    m_awaitedLength = replyLength;
    m_collected = 0;
  }
}

bool RequestInterlock::replyArriving() const {
  const std::chrono::milliseconds now = m_clock.now();
  // An awaited length of 0 fails the upper bound at once, so a reply of unknown length never
  // counts as arriving.
  return m_sent && m_collected >= 1 && m_collected < m_awaitedLength &&
         now - m_lastByteAt < kReplyGap && now - m_sentAt < kReplyTimeout;
}

}  // namespace orven::session
