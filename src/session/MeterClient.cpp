/*
 * Each request is sent and then waited for by running the event loop, while the channel's callback
 * collects bytes and judges them. One round is an attempt; reads and writes go through exchange(),
 * which repeats failed rounds and counts them, whereas a probe makes a single uncounted one.
 * Callback and waiting code share the received bytes, their status and the last arrival time, so a
 * reply must be used before the next attempt clears it.
 */
#include "session/MeterClient.h"

#include <algorithm>

#include "protocol/Requests.h"

namespace orven::session {

using std::chrono::milliseconds;

MeterClient::MeterClient(SerialChannel& channel, platform::EventLoop& loop,
                         const platform::Clock& clock, Options options)
    : m_channel(channel), m_loop(loop), m_clock(clock), m_options(options) {
  m_channel.onByteReceived([this](std::uint8_t byte) {
    // Bytes outside an exchange belong to none: the next request purges them anyway.
    if (!m_listening) {
      return;
    }
    // Recorded even once the status is settled, because waitForQuiet() watches the bytes that
    // follow a damaged reply.
    m_lastByteAt = m_clock.now();
    if (m_status == protocol::ReplyStatus::Incomplete) {
      m_received.push_back(byte);
      m_status = protocol::checkReply(m_received, m_address, m_function, m_replyLength);
    }
  });
}

MeterClient::Attempt MeterClient::attempt(std::span<const std::uint8_t> request,
                                          std::size_t replyLength,
                                          std::optional<milliseconds> firstByteWait) {
  // The request must hold at least two bytes, address and function, which the reply is checked
  // against.
  m_address = request[0];
  m_function = request[1];
  m_replyLength = replyLength;
  m_received.clear();
  m_status = protocol::ReplyStatus::Incomplete;
  m_listening = true;
  // Ends listening on every return path, so late bytes cannot alter m_received while the caller
  // parses it.
  struct StopListening {
    bool& listening;
    ~StopListening() { listening = false; }
  } stop{m_listening};

  if (!m_channel.send(request)) {
    return m_channel.isOpen() ? Attempt::NoAnswer : Attempt::DeviceFailed;
  }
  const milliseconds sentAt = m_clock.now();
  const milliseconds deadline = sentAt + m_options.replyTimeout;
  // With a first-byte wait of 100 ms and a time-out of 1000 ms, silence ends the attempt at 100
  // ms, but one byte extends it to 1000 ms, still counted from sending.
  if (firstByteWait) {
    m_loop.runUntil([this] { return !m_received.empty() || !m_channel.isOpen(); },
                    std::min(deadline, sentAt + *firstByteWait));
  }
  if (!firstByteWait || !m_received.empty()) {
    m_loop.runUntil(
        [this] { return m_status != protocol::ReplyStatus::Incomplete || !m_channel.isOpen(); },
        deadline);
  }
  // Checked before the status, so a closed channel gives DeviceFailed even if a whole reply had
  // come.
  if (!m_channel.isOpen()) {
    return Attempt::DeviceFailed;
  }
  switch (m_status) {
    case protocol::ReplyStatus::Complete:
      return Attempt::Complete;
    case protocol::ReplyStatus::Exception:
      m_exceptionCode = protocol::exceptionCode(m_received);
      return Attempt::Exception;
    case protocol::ReplyStatus::Damaged:
      waitForQuiet(deadline);
      return Attempt::Damaged;
    case protocol::ReplyStatus::Incomplete:
      break;
  }
  return interrupted() ? Attempt::Interrupted : Attempt::NoAnswer;
}

void MeterClient::waitForQuiet(milliseconds deadline) {
  for (;;) {
    const milliseconds lastByte = m_lastByteAt;
    // Each new byte moves the quiet point later, but the deadline caps it, so a steady stream
    // cannot hold the attempt open.
    const milliseconds quietAt = std::min(lastByte + RequestInterlock::kReplyGap, deadline);
    if (m_clock.now() >= quietAt || interrupted()) {
      return;
    }
    m_loop.runUntil([&] { return m_lastByteAt != lastByte || !m_channel.isOpen(); }, quietAt);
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

Answer MeterClient::exchange(std::span<const std::uint8_t> request, std::size_t replyLength) {
  Answer answer = Answer::NoAnswer;
  // With 2 retries, up to three attempts are made. If they end damaged, silent, silent, the answer
  // is NoAnswer, with one added to rejected and two to lost.
  for (int i = 0; i <= m_options.retries; ++i) {
    answer = answerOf(attempt(request, replyLength, std::nullopt));
    if (answer == Answer::Rejected) {
      ++m_counts.rejected;
    } else if (answer == Answer::NoAnswer) {
      ++m_counts.lost;
    } else {
      return answer;
    }
    if (interrupted()) {
      return Answer::Interrupted;
    }
  }
  return answer;
}

MeterClient::ReadResult MeterClient::readAll(std::uint8_t address) {
  ReadResult result;
  result.answer = exchange(protocol::readAllRequest(address), protocol::kReadAllReplyLength);
  if (result.answer == Answer::Replied) {
    // checkReply has checked address, function and CRC; the parse checks the byte count.
    if (const auto reply = protocol::parseReadAllReply(m_received)) {
      result.reply = *reply;
    } else {
      // exchange() took this reply as good, so it is counted here and not asked for again.
      ++m_counts.rejected;
      result.answer = Answer::Rejected;
    }
  }
  return result;
}

Answer MeterClient::writeRegister(std::uint8_t address, std::uint8_t reg, std::uint16_t value) {
  const protocol::Request request = protocol::writeSingleRequest(address, reg, value);
  // The echo is as long as the request, hence the awaited length.
  Answer answer = exchange(request, request.size());
  // The normal answer is the request itself.
  if (answer == Answer::Replied &&
      !std::equal(request.begin(), request.end(), m_received.begin())) {
    ++m_counts.rejected;
    answer = Answer::Rejected;
  }
  return answer;
}

MeterClient::ReadResult MeterClient::probe(std::uint8_t address, milliseconds firstByteWait) {
  ReadResult result;
  result.answer = answerOf(
      attempt(protocol::readAllRequest(address), protocol::kReadAllReplyLength, firstByteWait));
  if (result.answer == Answer::Replied) {
    if (const auto reply = protocol::parseReadAllReply(m_received)) {
      result.reply = *reply;
    } else {
      result.answer = Answer::Rejected;
    }
  }
  return result;
}

bool MeterClient::sendModeSwitch() {
  // Sent outside an attempt, so whatever comes back is ignored.
  return m_channel.send(protocol::modeSwitchCommand());
}

bool MeterClient::reopen(const PortTarget& target) {
  while (!interrupted()) {
    if (m_channel.open(target)) {
      return true;
    }
    // The condition is never true, so the loop runs for the whole period unless it is ended early.
    m_loop.runUntil([] { return false; }, m_clock.now() + kReopenPeriod);
  }
  return false;
}

}  // namespace orven::session
