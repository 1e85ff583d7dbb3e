#include "session/FrameLog.h"

#include <algorithm>
#include <utility>

#include "protocol/ReplyCheck.h"
#include "protocol/Requests.h"

namespace orven::session {

using meter::FrameKind;
using std::chrono::microseconds;

namespace {

// The longest Modbus RTU frame: bytes that come on without a silence beyond it are cut there.
constexpr std::size_t kLongestFrame = 256;

bool answers(FrameKind kind) {
  return kind == FrameKind::Reply || kind == FrameKind::Exception || kind == FrameKind::BadCrc;
}

}  // namespace

void FrameLog::setBaudRate(int baud) {
  m_baud = baud < 1 ? 1 : baud;
}

void FrameLog::sent(std::span<const std::uint8_t> bytes, microseconds start, microseconds end) {
  endReceived();
  LoggedFrame frame;
  frame.time = start;
  frame.end = end;
  frame.direction = FrameDirection::Sent;
  frame.bytes.assign(bytes.begin(), bytes.end());
  frame.meaning = meter::requestMeaning(bytes);
  closeRequest();
  m_awaited = meter::awaitedReply(bytes);
  m_requestEnd = end;
  m_replyPending = m_awaited.has_value();
  m_answered = false;
  ++m_counts.sent;
  log(std::move(frame));
}

void FrameLog::received(std::uint8_t byte, microseconds at) {
  const microseconds character = protocol::characterTime(m_baud);
  if (!m_rx.empty() && (at - character - m_wireEnd > protocol::frameSilenceMicroseconds(m_baud) ||
                        m_rx.size() >= kLongestFrame)) {
    endReceived();
  }
  m_wireEnd = m_rx.empty() ? at : std::max(m_wireEnd + character, at);
  m_rx.push_back(byte);
  m_rxAt.push_back(at);
  if (replyWhole()) {
    endReceived();
  }
}

void FrameLog::settle(microseconds now) {
  if (const std::optional<microseconds> endsAt = frameEndsAt(); endsAt && now >= *endsAt) {
    endReceived();
  }
}

std::optional<microseconds> FrameLog::frameEndsAt() const {
  if (m_rx.empty()) {
    return std::nullopt;
  }
  return m_wireEnd + protocol::frameSilenceMicroseconds(m_baud) + microseconds(1);
}

void FrameLog::clear() {
  m_frames.clear();
  m_counts = {};
}

bool FrameLog::replyWhole() const {
  if (!m_replyPending || m_rx.size() > 2 * m_awaited->length + protocol::kExceptionReplyLength) {
    return false;
  }
  const protocol::ReplyStatus status =
      protocol::checkReply(m_rx, m_awaited->address, m_awaited->function, m_awaited->length);
  if (status == protocol::ReplyStatus::Complete || status == protocol::ReplyStatus::Exception) {
    return true;
  }
  return status == protocol::ReplyStatus::Damaged &&
         protocol::findLaterReply(m_rx, m_awaited->address, m_awaited->function, m_awaited->length)
             .has_value();
}

void FrameLog::endReceived() {
  std::size_t at = 0;
  while (at < m_rx.size()) {
    const std::span<const std::uint8_t> rest = std::span(m_rx).subspan(at);
    std::size_t length = rest.size();
    meter::FrameMeaning meaning;
    if (m_replyPending) {
      const meter::ReplyShape& shape = *m_awaited;
      const protocol::ReplyCheck check =
          protocol::checkReplyFrame(rest, shape.address, shape.function, shape.length);
      if (check.status == protocol::ReplyStatus::Complete) {
        length = shape.length;
      } else if (check.status == protocol::ReplyStatus::Exception) {
        length = protocol::kExceptionReplyLength;
      } else if (check.status == protocol::ReplyStatus::Damaged) {
        // Stray bytes before a reply that follows them without a silence.
        if (const auto later =
                protocol::findLaterReply(rest, shape.address, shape.function, shape.length)) {
          logReceived(at, at + later->offset, {});
          at += later->offset;
          continue;
        }
      }
    }
    if (m_mode == Mode::Listening) {
      // A request and its answer heard without a silence between them.
      if (length == rest.size() && rest.size() > 8 &&
          meter::isRequest(meter::heardMeaning(rest.first(8), std::nullopt).kind) &&
          !answers(meter::heardMeaning(rest, m_replyPending ? m_awaited : std::nullopt).kind)) {
        length = 8;
      }
      meaning = meter::heardMeaning(rest.first(length), m_replyPending ? m_awaited : std::nullopt);
    } else if (m_replyPending) {
      meaning = meter::replyMeaning(rest.first(length), *m_awaited);
    }
    logReceived(at, at + length, meaning);
    at += length;
  }
  m_rx.clear();
  m_rxAt.clear();
}

void FrameLog::logReceived(std::size_t from, std::size_t to, const meter::FrameMeaning& meaning) {
  LoggedFrame frame;
  frame.time = m_rxAt[from];
  frame.end = m_rxAt[to - 1];
  frame.direction = FrameDirection::Received;
  frame.bytes.assign(m_rx.begin() + static_cast<std::ptrdiff_t>(from),
                     m_rx.begin() + static_cast<std::ptrdiff_t>(to));
  frame.meaning = meaning;
  const FrameKind kind = meaning.kind;
  if (meter::isRequest(kind)) {
    closeRequest();
    m_awaited = meter::awaitedReply(frame.bytes);
    m_requestEnd = frame.end;
    m_replyPending = m_awaited.has_value();
    m_answered = false;
    ++m_counts.sent;
  } else if (kind != FrameKind::Stray && m_replyPending) {
    frame.latency = frame.end - m_requestEnd;
    m_replyPending = false;
    m_answered = answers(kind);
  }
  switch (kind) {
    case FrameKind::Reply:
      ++m_counts.good;
      break;
    case FrameKind::BadCrc:
      ++m_counts.badCrc;
      break;
    case FrameKind::Exception:
      ++m_counts.exceptions;
      break;
    case FrameKind::Stray:
      m_counts.strayBytes += static_cast<std::int64_t>(frame.bytes.size());
      break;
    default:
      break;
  }
  log(std::move(frame));
}

void FrameLog::closeRequest() {
  if (m_awaited && !m_answered) {
    ++m_counts.lost;
  }
  m_awaited.reset();
  m_replyPending = false;
  m_answered = true;
}

void FrameLog::log(LoggedFrame frame) {
  if (protocol::isPasswordCommand(frame.bytes)) {
    frame.bytes.resize(protocol::kPasswordPrefixLength);
    frame.masked = true;
  }
  frame.number = ++m_number;
  if (m_lastEnd) {
    frame.gap = frame.time - *m_lastEnd;
  }
  m_lastEnd = frame.end;
  m_frames.push_back(std::move(frame));
  if (m_frames.size() > kCapacity) {
    m_frames.pop_front();
  }
  if (m_onFrame) {
    m_onFrame(m_frames.back());
  }
}

LineTap::LineTap(MeterLine& line, const platform::Clock& clock, FrameLog& log)
    : m_line(line), m_clock(clock), m_log(log) {
  m_line.onByteReceived([this](std::uint8_t byte) {
    m_log.received(byte, m_clock.nowMicroseconds());
    if (m_byteReceived) {
      m_byteReceived(byte);
    }
  });
}

bool LineTap::send(std::span<const std::uint8_t> bytes) {
  const microseconds start = m_clock.nowMicroseconds();
  const bool sent = m_line.send(bytes);
  if (sent && !bytes.empty()) {
    m_log.sent(bytes, start, m_clock.nowMicroseconds());
  }
  return sent;
}

void LineTap::onByteReceived(std::function<void(std::uint8_t)> handler) {
  m_byteReceived = std::move(handler);
}

void LineTap::onDeviceFailed(std::function<void()> handler) {
  m_line.onDeviceFailed(std::move(handler));
}

}  // namespace orven::session
