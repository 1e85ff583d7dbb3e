/*
 * Carries out one exchange at a time on the meter line while the event loop runs. attempt() resets
 * the exchange's state, sends the request and waits; meanwhile the byte handler set in the
 * constructor fills m_received and advances m_status, which the wait conditions watch. exchange()
 * repeats attempts and counts failures, and the public calls turn the outcome into an Answer. The
 * reply stays in m_received, so it must be used before the next attempt clears it. m_rejection is
 * not reset between exchanges and has meaning only after Rejected.
 */
#include "session/MeterClient.h"

#include <algorithm>

#include "protocol/Requests.h"

namespace orven::session {

using std::chrono::milliseconds;

namespace {

Rejection rejectionOf(protocol::ReplyDamage damage) {
  switch (damage) {
    case protocol::ReplyDamage::OtherAddress:
      return Rejection::OtherAddress;
    case protocol::ReplyDamage::OtherFunction:
      return Rejection::OtherFunction;
    case protocol::ReplyDamage::ByteCount:
      return Rejection::ByteCount;
    case protocol::ReplyDamage::BadCrc:
    case protocol::ReplyDamage::None:
      break;
  }
  return Rejection::BadCrc;
}

bool done(protocol::ReplyStatus status) {
  return status == protocol::ReplyStatus::Complete || status == protocol::ReplyStatus::Exception;
}

}  // namespace

MeterClient::MeterClient(MeterLine& line, platform::EventLoop& loop, const platform::Clock& clock,
                         Options options)
    : m_line(line), m_loop(loop), m_clock(clock), m_options(options) {
  m_line.onByteReceived([this](std::uint8_t byte) {
    // Stamped before the check below, so stray bytes between exchanges also put off the next
    // request.
    m_lineBusyAt = m_clock.nowMicroseconds();
    // Bytes outside an exchange belong to none: the next request purges them anyway.
    if (!m_listening) {
      return;
    }
    // Updated even for bytes that are not kept, since waitForQuiet() measures the gap from it.
    m_lastByteAt = m_clock.now();
    if (done(m_status)) {
      return;
    }
    // A damaged start is kept with what follows it, as long as a reply could still start
    // after it; a line that only chatters is not collected without end.
    if (m_received.size() >= 2 * m_replyLength + protocol::kExceptionReplyLength) {
      return;
    }
    m_received.push_back(byte);
    // The frame at the start is judged until it is whole or damaged, and not again after that.
    // m_damage therefore keeps the first cause, even while a later start is being looked for.
    if (m_status == protocol::ReplyStatus::Incomplete) {
      const protocol::ReplyCheck check =
          protocol::checkReplyFrame(m_received, m_address, m_function, m_replyLength);
      m_status = check.status;
      m_damage = check.damage;
    }
    if (m_status == protocol::ReplyStatus::Damaged) {
      if (const auto later =
              protocol::findLaterReply(m_received, m_address, m_function, m_replyLength)) {
        m_status = later->status;
        m_replyOffset = later->offset;
      }
    }
  });
}

MeterClient::Attempt MeterClient::attempt(std::span<const std::uint8_t> request,
                                          std::size_t replyLength,
                                          std::optional<milliseconds> firstByteWait) {
  m_address = request[0];
  m_function = request[1];
  m_replyLength = replyLength;
  m_received.clear();
  m_status = protocol::ReplyStatus::Incomplete;
  m_damage = protocol::ReplyDamage::None;
  m_replyOffset = 0;
  m_listening = true;
  // Stops the collecting on every way out, so bytes that come later cannot alter the reply the
  // caller is about to read.
  struct StopListening {
    bool& listening;
    ~StopListening() { listening = false; }
  } stop{m_listening};

  // A failed send on a line still open counts as no answer and may be tried again; a closed line
  // ends the exchange.
  if (!send(request)) {
    return m_line.isOpen() ? Attempt::NoAnswer : Attempt::DeviceFailed;
  }
  // Taken after send() returns, so the wait for the frame silence does not eat into the reply
  // time-out.
  const milliseconds sentAt = m_clock.now();
  const milliseconds deadline = sentAt + m_options.replyTimeout;
  // A probe waits briefly for any byte, and for the rest of the time-out only if one came. With 50
  // ms of a 1000 ms time-out, a silent address costs 50 ms.
  if (firstByteWait) {
    m_loop.runUntil([this] { return !m_received.empty() || !m_line.isOpen(); },
                    std::min(deadline, sentAt + *firstByteWait));
  }
  if (!firstByteWait || !m_received.empty()) {
    m_loop.runUntil(
        [this] { return m_status != protocol::ReplyStatus::Incomplete || !m_line.isOpen(); },
        deadline);
  }
  // Must come before the switch: a later reply may complete during this wait and turn Damaged into
  // Complete or Exception.
  if (m_status == protocol::ReplyStatus::Damaged && m_line.isOpen()) {
    waitForQuiet(deadline);
  }
  if (!m_line.isOpen()) {
    return Attempt::DeviceFailed;
  }
  switch (m_status) {
    case protocol::ReplyStatus::Complete:
      return Attempt::Complete;
    case protocol::ReplyStatus::Exception:
      m_exceptionCode = protocol::exceptionCode(reply());
      m_rejection = Rejection::Exception;
      return Attempt::Exception;
    case protocol::ReplyStatus::Damaged:
      m_rejection = rejectionOf(m_damage);
      return Attempt::Damaged;
    case protocol::ReplyStatus::Incomplete:
      break;
  }
  // An interrupt matters only here, so a reply that came whole is still delivered.
  return interrupted() ? Attempt::Interrupted : Attempt::NoAnswer;
}

void MeterClient::waitForQuiet(milliseconds deadline) {
  for (;;) {
    const milliseconds lastByte = m_lastByteAt;
    // Each new byte restarts the gap, but not beyond the deadline: with a gap of 100 ms, a last
    // byte at 940 and a deadline of 1000, the wait ends at 1000.
    const milliseconds quietAt = std::min(lastByte + RequestInterlock::kReplyGap, deadline);
    if (done(m_status) || m_clock.now() >= quietAt || interrupted()) {
      return;
    }
    m_loop.runUntil([&] { return m_lastByteAt != lastByte || !m_line.isOpen(); }, quietAt);
    if (m_lastByteAt == lastByte) {
      return;
    }
  }
}

Answer MeterClient::answerOf(Attempt attempt) {
  switch (attempt) {
    case Attempt::Complete:
      return Answer::Replied;
    case Attempt::Exception:
    case Attempt::Damaged:
      return Answer::Rejected;
    case Attempt::NoAnswer:
      return Answer::NoAnswer;
    case Attempt::DeviceFailed:
      return Answer::DeviceFailed;
    case Attempt::Interrupted:
      break;
  }
  return Answer::Interrupted;
}

Answer MeterClient::exchange(std::span<const std::uint8_t> request, std::size_t replyLength,
                             int retries, bool retryRejected) {
  Answer answer = Answer::NoAnswer;
  // Two retries make at most three attempts.
  for (int i = 0; i <= retries; ++i) {
    answer = answerOf(attempt(request, replyLength, std::nullopt));
    if (answer == Answer::Rejected) {
      ++m_counts.rejected;
      if (!retryRejected) {
        return answer;
      }
    } else if (answer == Answer::NoAnswer) {
      ++m_counts.lost;
      // Some bytes of an echo show that the meter heard the write, so it is not sent again. It is
      // counted as lost, though reported as Rejected.
      if (!retryRejected && !m_received.empty()) {
        m_rejection = Rejection::CutShort;
        return Answer::Rejected;
      }
    } else {
      return answer;
    }
    // Also checked after the last attempt, where Interrupted replaces the failure.
    if (interrupted()) {
      return Answer::Interrupted;
    }
  }
  return answer;
}

MeterClient::ReadResult MeterClient::parsedReadAll(Answer answer) {
  ReadResult result;
  result.answer = answer;
  if (answer == Answer::Replied) {
    // checkReply has checked address, function, byte count and CRC, as the parse does.
    if (const auto parsed = protocol::parseReadAllReply(reply())) {
      result.reply = *parsed;
    } else {
      m_rejection = Rejection::ByteCount;
      result.answer = Answer::Rejected;
    }
  }
  return result;
}

MeterClient::ReadResult MeterClient::readAll(std::uint8_t address) {
  return readAll(address, m_options.retries);
}

MeterClient::ReadResult MeterClient::readAll(std::uint8_t address, int retries) {
  return parsedReadAll(
      exchange(protocol::readAllRequest(address), protocol::kReadAllReplyLength, retries, true));
}

Answer MeterClient::writeRegister(std::uint8_t address, std::uint8_t reg, std::uint16_t value) {
  const protocol::Request request = protocol::writeSingleRequest(address, reg, value);
  // The echo is as long as the request, hence the reply length.
  Answer answer = exchange(request, request.size(), m_options.retries, false);
  // The normal answer is the request itself.
  if (answer == Answer::Replied) {
    const std::span<const std::uint8_t> echo = reply();
    if (!std::equal(request.begin(), request.end(), echo.begin())) {
      // exchange() took this echo for a success, so the rejection is counted here.
      ++m_counts.rejected;
      m_rejection = Rejection::EchoDiffers;
      answer = Answer::Rejected;
    }
  }
  return answer;
}

MeterClient::ReadResult MeterClient::probe(std::uint8_t address, milliseconds firstByteWait) {
  const Attempt result =
      attempt(protocol::readAllRequest(address), protocol::kReadAllReplyLength, firstByteWait);
  return parsedReadAll(answerOf(result));
}

bool MeterClient::sendModeSwitch() {
  return send(protocol::modeSwitchCommand());
}

void MeterClient::waitForSilence() {
  // Before any traffic there is no stamp and thus no wait.
  while (m_lineBusyAt && !interrupted()) {
    // Recounted after each wait: a byte that came meanwhile starts the silence again.
    const std::chrono::microseconds left =
        *m_lineBusyAt + m_frameSilence - m_clock.nowMicroseconds();
    if (left <= std::chrono::microseconds(0)) {
      return;
    }
    m_loop.runFor([] { return false; }, left);
  }
}

bool MeterClient::send(std::span<const std::uint8_t> bytes) {
  waitForSilence();
  const bool sent = m_line.send(bytes);
  // Stamped after sending, so the silence runs from the end of the call, whether it succeeded or
  // not.
  m_lineBusyAt = m_clock.nowMicroseconds();
  return sent;
}

}  // namespace orven::session
