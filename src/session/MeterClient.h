#pragma once
// Request and answer, one at a time, for a front end that waits for each answer (the
// command-line tool). An exchange sends one request, collects what comes back until it is the
// whole reply, the meter's exception reply or something that can never be the reply, or until
// the reply time-out has passed since the request left, and asks again up to `retries` more
// times. The front end's event loop runs meanwhile; nothing else is sent. When the frame that
// starts at the first byte received fails its check, a frame that starts later among the
// bytes that came is taken if it is the whole reply, checked: a stray byte before a reply does
// not cost the reply. A write is sent once more only when nothing answered it: its exception
// reply is the meter's answer, and a damaged echo may well follow a write that took effect.
// Every request waits first for what remains of the frame silence (setFrameSilence) since the
// last byte on the line, received or sent: a request right after a reply, within one operation
// or another, never runs into it as one frame.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "protocol/ReadAllReply.h"
#include "protocol/ReplyCheck.h"
#include "session/MeterLine.h"
#include "session/RequestInterlock.h"

namespace orven::session {

enum class Answer {
  Replied,       // the reply came, whole and checked
  NoAnswer,      // nothing usable came within the time-out, each time it was asked
  Rejected,      // the last reply was an exception reply or damaged (lastRejection() says how)
  DeviceFailed,  // the device is not open or failed (unplugged)
  Interrupted,   // the user asked the program to stop
};

// Exchanges that went wrong, over the client's life: each request left unanswered (nothing
// or too little within the time-out) and each reply rejected.
struct ExchangeCounts {
  int lost = 0;
  int rejected = 0;
};

// Why the last rejected reply was rejected.
enum class Rejection {
  None,
  OtherAddress,   // it came from another address
  OtherFunction,  // of another function code
  ByteCount,      // a read reply whose byte count is not the one asked for
  BadCrc,         // its CRC does not hold
  Exception,      // the meter's exception reply (lastExceptionCode())
  EchoDiffers,    // the echo of a write, checked, but not the request
  CutShort,       // the echo of a write began but did not come whole within the time-out
};

class MeterClient {
 public:
  struct Options {
    std::chrono::milliseconds replyTimeout = RequestInterlock::kReplyTimeout;
    int retries = 2;
  };

  struct ReadResult {
    Answer answer = Answer::NoAnswer;
    protocol::ReadAllReply reply;  // with Replied
  };

  MeterClient(MeterLine& line, platform::EventLoop& loop, const platform::Clock& clock,
              Options options);
  MeterClient(const MeterClient&) = delete;
  MeterClient& operator=(const MeterClient&) = delete;

  // The read-all request to `address`.
  ReadResult readAll(std::uint8_t address);
  // The same, asked again at most `retries` times instead of the options' number.
  ReadResult readAll(std::uint8_t address, int retries);
  // Function 06 to `address`: Replied when the meter echoed the request. Asked again only
  // when nothing answered; Rejected at once for an exception reply and a damaged echo, one
  // cut short included (the meter heard the request).
  Answer writeRegister(std::uint8_t address, std::uint8_t reg, std::uint16_t value);
  // One read-all request, asked once: NoAnswer as soon as no byte has come `firstByteWait`
  // after the request left, so that an address nobody answers costs little. Not counted.
  ReadResult probe(std::uint8_t address, std::chrono::milliseconds firstByteWait);
  // The mode-switch command; no answer is awaited. False when it could not be sent.
  bool sendModeSwitch();
  // The silence a request waits for after the last byte on the line: 3.5 characters at the
  // line's baud rate (protocol::frameSilenceMicroseconds). None until set.
  void setFrameSilence(std::chrono::microseconds silence) { m_frameSilence = silence; }

  const ExchangeCounts& counts() const { return m_counts; }
  // The exception code of the last exception reply.
  std::uint8_t lastExceptionCode() const { return m_exceptionCode; }
  // Why the last Rejected answer was rejected.
  Rejection lastRejection() const { return m_rejection; }

 private:
  enum class Attempt { Complete, Exception, Damaged, NoAnswer, DeviceFailed, Interrupted };

  static Answer answerOf(Attempt attempt);
  Attempt attempt(std::span<const std::uint8_t> request, std::size_t replyLength,
                  std::optional<std::chrono::milliseconds> firstByteWait);
  // After a damaged reply: until the rest of it has stopped coming, a reply starting later has
  // come whole, or `deadline` has passed, so that it cannot be taken for the start of the next
  // answer.
  void waitForQuiet(std::chrono::milliseconds deadline);
  // Asks up to 1 + retries times, after a rejected reply too when `retryRejected`; counts what
  // went wrong.
  Answer exchange(std::span<const std::uint8_t> request, std::size_t replyLength, int retries,
                  bool retryRejected);
  // What the last attempt collected: the reply from where it starts.
  std::span<const std::uint8_t> reply() const {
    return std::span(m_received).subspan(m_replyOffset);
  }
  ReadResult parsedReadAll(Answer answer);
  // Runs the event loop until the frame silence has passed since the last byte on the line, or
  // the user asked the program to stop.
  void waitForSilence();
  // Sends `bytes` after the frame silence.
  bool send(std::span<const std::uint8_t> bytes);
  bool interrupted() const { return m_loop.interruptRequested(); }

  MeterLine& m_line;
  platform::EventLoop& m_loop;
  const platform::Clock& m_clock;
  Options m_options;
  ExchangeCounts m_counts;
  std::uint8_t m_exceptionCode = 0;
  Rejection m_rejection = Rejection::None;

  // The exchange under way: what its request awaits and what has come.
  bool m_listening = false;
  std::uint8_t m_address = 0;
  std::uint8_t m_function = 0;
  std::size_t m_replyLength = 0;
  std::vector<std::uint8_t> m_received;
  protocol::ReplyStatus m_status = protocol::ReplyStatus::Incomplete;
  protocol::ReplyDamage m_damage = protocol::ReplyDamage::None;  // of the frame at the start
  std::size_t m_replyOffset = 0;  // where the reply starts in m_received
  std::chrono::milliseconds m_lastByteAt{0};

  std::chrono::microseconds m_frameSilence{0};
  // When the last byte on the line came or left, received outside an exchange too.
  std::optional<std::chrono::microseconds> m_lineBusyAt;
};

}  // namespace orven::session
