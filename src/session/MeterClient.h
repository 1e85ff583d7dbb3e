#pragma once
// Request and answer, one at a time, for a front end that waits for each answer (the
// command-line tool). An exchange sends one request, collects what comes back until it is the
// whole reply, the meter's exception reply or something that can never be the reply, or until
// the reply time-out has passed since the request left, and asks again up to `retries` more
// times. The front end's event loop runs meanwhile; nothing else is sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "protocol/ReadAllReply.h"
#include "protocol/ReplyCheck.h"
#include "session/RequestInterlock.h"
#include "session/SerialChannel.h"

namespace orven::session {

enum class Answer {
  Replied,       // the reply came, whole and checked
  NoAnswer,      // nothing usable came within the time-out, each time it was asked
  Rejected,      // the last reply was an exception reply or damaged
  DeviceFailed,  // the device is not open or failed (unplugged)
  Interrupted,   // the user asked the program to stop
};

// Exchanges that went wrong, over the client's life: each request left unanswered (nothing
// or too little within the time-out) and each reply rejected.
struct ExchangeCounts {
  int lost = 0;
  int rejected = 0;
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

  MeterClient(SerialChannel& channel, platform::EventLoop& loop, const platform::Clock& clock,
              Options options);
  MeterClient(const MeterClient&) = delete;
  MeterClient& operator=(const MeterClient&) = delete;

  // The read-all request to `address`.
  ReadResult readAll(std::uint8_t address);
  // Function 06 to `address`: Replied when the meter echoed the request.
  Answer writeRegister(std::uint8_t address, std::uint8_t reg, std::uint16_t value);
  // One read-all request, asked once: NoAnswer as soon as no byte has come `firstByteWait`
  // after the request left, so that an address nobody answers costs little. Not counted.
  ReadResult probe(std::uint8_t address, std::chrono::milliseconds firstByteWait);
  // The mode-switch command; no answer is awaited. False when it could not be sent.
  bool sendModeSwitch();

  // Opens `target` again, once every kReopenPeriod, until it opens (true) or the user asks to
  // stop (false).
  bool reopen(const PortTarget& target);

  const ExchangeCounts& counts() const { return m_counts; }
  // The exception code of the last exception reply.
  std::uint8_t lastExceptionCode() const { return m_exceptionCode; }

 private:
  enum class Attempt { Complete, Exception, Damaged, NoAnswer, DeviceFailed, Interrupted };

  static Answer answerOf(Attempt attempt);
  Attempt attempt(std::span<const std::uint8_t> request, std::size_t replyLength,
                  std::optional<std::chrono::milliseconds> firstByteWait);
  // After a damaged reply: until the rest of it has stopped coming or `deadline` has passed,
  // so that it cannot be taken for the start of the next answer.
  void waitForQuiet(std::chrono::milliseconds deadline);
  // Asks up to 1 + retries times; counts what went wrong.
  Answer exchange(std::span<const std::uint8_t> request, std::size_t replyLength);
  bool interrupted() const { return m_loop.interruptRequested(); }

  SerialChannel& m_channel;
  platform::EventLoop& m_loop;
  const platform::Clock& m_clock;
  Options m_options;
  ExchangeCounts m_counts;
  std::uint8_t m_exceptionCode = 0;

  // The exchange under way: what its request awaits and what has come.
  bool m_listening = false;
  std::uint8_t m_address = 0;
  std::uint8_t m_function = 0;
  std::size_t m_replyLength = 0;
  std::vector<std::uint8_t> m_received;
  protocol::ReplyStatus m_status = protocol::ReplyStatus::Incomplete;
  std::chrono::milliseconds m_lastByteAt{0};
};

}  // namespace orven::session
