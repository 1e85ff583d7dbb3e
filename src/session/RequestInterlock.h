#pragma once
// The request interlock over the link state: a read-all request or the mode-switch command
// goes out only once the meter has answered the previous request with at least one byte
// (Answered), so two requests never overlap on the line. A meter that stays silent for the
// reply time-out is asked again, so one lost reply cannot stop the tool for good. While a reply
// is still arriving, "Read Data" and a polling tick wait for it, so polling faster than a reply
// lasts cannot cut every reply short.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/Clock.h"
#include "session/LinkState.h"

namespace orven::session {

class RequestInterlock {
 public:
  // The usual Modbus master default; the slowest reply (89 bytes at 2400 baud) takes < 400 ms.
  static constexpr std::chrono::milliseconds kReplyTimeout{1000};
  // A reply whose bytes stop for this long has stopped arriving (a byte takes 4.6 ms at 2400
  // baud; a USB adapter hands bytes over every few milliseconds).
  static constexpr std::chrono::milliseconds kReplyGap{100};

  // `changed` is called with each new link state.
  RequestInterlock(const platform::Clock& clock, std::function<void(LinkState)> changed);

  LinkState state() const { return m_state; }

  void opened() { set(LinkState::Answered); }
  void openFailed() { set(LinkState::Waiting); }
  void closed() { set(LinkState::Closed); }
  // Every received byte, also one dropped during an edit.
  void byteReceived() { set(LinkState::Answered); }
  // A received byte was collected into the reply (not dropped during an edit).
  void byteCollected();

  // Answered, or Waiting with no byte received for the reply time-out since the last request
  // went out. Never while Closed or NeverConnected.
  bool maySend() const;

  // A request or command has been handled: Waiting. The time-out counts from the last one that
  // went out (`sent`), so requests held back meanwhile do not postpone it. `replyLength` is the
  // length of the reply that request awaits, 0 when not known.
  void requestHandled(bool sent, std::int32_t replyLength = 0);

  // The reply to the last request that went out is still arriving: at least one and fewer
  // than its length of bytes collected since, the last one less than the reply gap ago, and
  // the reply time-out not passed.
  bool replyArriving() const;

 private:
  void set(LinkState state);

  const platform::Clock& m_clock;
  std::function<void(LinkState)> m_changed;
  LinkState m_state = LinkState::NeverConnected;
  bool m_sent = false;
  std::chrono::milliseconds m_sentAt{0};
  std::int32_t m_awaitedLength = 0;
  std::int32_t m_collected = 0;  // bytes collected since the last request went out
  std::chrono::milliseconds m_lastByteAt{0};
};

}  // namespace orven::session
