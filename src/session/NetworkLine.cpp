/*
 * Carries a serial device's byte stream over a socket, either raw or wrapped in telnet. Opening
 * parses the URL, connects and, for telnet, negotiates the far port's settings before it reports
 * success. From then on incoming bytes pass through one decoder, which splits them into data,
 * answers to send back and port replies, while outgoing data is escaped. The URL's kind selects
 * between the two paths, so it is set before the first byte can arrive.
 */
#include "session/NetworkLine.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "text/Conversions.h"

namespace orven::session {

namespace telnet = protocol::telnet;

namespace {

// How long the answers to the server's negotiation and the purge requests may take to be sent.
constexpr std::chrono::milliseconds kControlWriteTimeout{1000};

using Clock = std::chrono::steady_clock;

// Never negative, so it can be passed on as a time-out. A remainder under 1 ms is cut to 0, which
// callers take as expired.
std::chrono::milliseconds left(Clock::time_point deadline) {
  const auto now = Clock::now();
  return now >= deadline ? std::chrono::milliseconds(0)
                         : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
}

// Big-endian: 00 00 25 80 gives 0x2580 = 9600. At most four bytes are read, and a shorter value
// gives a smaller number, so the caller checks the size before trusting the result.
std::uint32_t baudOf(std::span<const std::uint8_t> value) {
  std::uint32_t baud = 0;
  for (const std::uint8_t b : value.first(std::min<std::size_t>(value.size(), 4))) {
    baud = (baud << 8) | b;
  }
  return baud;
}

}  // namespace

// `timeout` must be the wait really used, which on a retry can be shorter than the configured one,
// or the text would name a wrong time. An unknown cause falls through to the general sentence,
// with the system's detail if there is one.
std::string connectFailureText(const NetworkUrl& url, const platform::ConnectFailure& failure,
                               std::chrono::milliseconds timeout) {
  const std::string far = hostPortText(url);
  switch (failure.cause) {
    case platform::ConnectFailure::Cause::NameNotFound:
      return "the host name " + url.host + " was not found";
    case platform::ConnectFailure::Cause::Refused:
      return far + " refused the connection";
    case platform::ConnectFailure::Cause::Unreachable:
      return far + " is unreachable";
    case platform::ConnectFailure::Cause::TimedOut: {
      std::string text = far;
      text += " did not answer within ";
      text += text::integerToText(timeout.count());
      text += " ms";
      return text;
    }
    case platform::ConnectFailure::Cause::Unknown:
      break;
  }
  std::string text = "cannot connect to " + far;
  if (!failure.detail.empty()) {
    text += ": ";
    text += failure.detail;
  }
  return text;
}

// The socket is borrowed and must outlive this object. Its handlers are set once and look up
// m_onFailed and m_onBytesReceived at each call, so the user's handlers may be set or replaced
// later.
NetworkLine::NetworkLine(platform::StreamSocket& socket) : m_socket(socket) {
  m_socket.onBytesReceived([this](std::span<const std::uint8_t> bytes) { received(bytes); });
  m_socket.onFailed([this] {
    if (m_onFailed) {
      m_onFailed();
    }
  });
}

// Closes the socket, so a failed open never leaves a half-negotiated connection behind. Returns
// false so that callers can end with `return fail(...)`.
bool NetworkLine::fail(std::string reason, platform::OpenFailure::Cause cause) {
  m_socket.close();
  m_lastFailure = {cause, std::move(reason)};
  return false;
}

bool NetworkLine::open(std::string_view path, const platform::LineSettings& settings) {
  close();
  m_lastFailure = {};
  m_url.reset();
  std::variant<NetworkUrl, std::string> parsed = parseNetworkUrl(path);
  if (const std::string* why = std::get_if<std::string>(&parsed)) {
    return fail(*why, platform::OpenFailure::Cause::Missing);
  }
  m_url = std::get<NetworkUrl>(std::move(parsed));
  const std::string name = networkUrlText(*m_url);
  // An openTimeout of 2000 ms becomes 150 ms on a retry, while one of 100 ms stays 100 ms.
  const std::chrono::milliseconds connectTimeout =
      name == m_timedOut ? std::min(settings.openTimeout, kRetryConnectTimeout)
                         : settings.openTimeout;
  if (!m_socket.connect(m_url->host, m_url->port, connectTimeout)) {
    const platform::ConnectFailure failure = m_socket.lastConnectFailure();
    // Any other failure forgets the URL, so the next try gets the full time-out again.
    m_timedOut = failure.cause == platform::ConnectFailure::Cause::TimedOut ? name : std::string();
    return fail(connectFailureText(*m_url, failure, connectTimeout),
                failure.cause == platform::ConnectFailure::Cause::NameNotFound
                    ? platform::OpenFailure::Cause::Missing
                    : platform::OpenFailure::Cause::Unknown);
  }
  m_timedOut.clear();
  // A new connection starts a new telnet stream: an old decoder could still hold a half-read
  // command or the last server's negotiation state.
  m_decoder = telnet::Decoder();
  m_replies.clear();
  if (m_url->kind == NetworkKind::Rfc2217 && !negotiate(settings)) {
    return false;
  }
  return true;
}

bool NetworkLine::negotiate(const platform::LineSettings& settings) {
  const Clock::time_point deadline = Clock::now() + settings.openTimeout;
  const std::string far = hostPortText(*m_url);
  if (!m_socket.write(telnet::openingRequests(), left(deadline))) {
    return fail(far + " closed the connection", platform::OpenFailure::Cause::Unknown);
  }
  // Each round checks for a closed connection first, then for the deadline, so a server that hangs
  // up is not reported as one that stayed silent. Data that arrives here is dropped, since no
  // request has been sent yet.
  while (m_decoder.comPortState() == telnet::ComPortState::Asked) {
    if (!m_socket.isOpen()) {
      return fail(far + " closed the connection during the telnet negotiation",
                  platform::OpenFailure::Cause::Unknown);
    }
    if (left(deadline).count() == 0) {
      return fail(far + " did not answer the COM-PORT-OPTION (RFC 2217) negotiation within " +
                      text::integerToText(settings.openTimeout.count()) + " ms",
                  platform::OpenFailure::Cause::Refused);
    }
    decode(m_socket.readFor(left(deadline)));
  }
  if (m_decoder.comPortState() == telnet::ComPortState::Refused) {
    return fail(far +
                    " refused the COM-PORT-OPTION (RFC 2217): it is no RFC 2217 server; "
                    "a raw TCP port is named socket://",
                platform::OpenFailure::Cause::Refused);
  }
  // All settings are gathered into one buffer and go out in a single write, baud rate first.
  std::vector<std::uint8_t> requests = telnet::setBaudRate(
      static_cast<std::uint32_t>(settings.baudRate < 0 ? 0 : settings.baudRate));
  const auto append = [&requests](telnet::ComPortCommand command, std::uint8_t value) {
    const std::uint8_t bytes[1] = {value};
    const std::vector<std::uint8_t> request = telnet::comPortRequest(command, bytes);
    requests.insert(requests.end(), request.begin(), request.end());
  };
  append(telnet::ComPortCommand::SetDataSize, static_cast<std::uint8_t>(settings.dataBits));
  append(telnet::ComPortCommand::SetParity, telnet::kParityNone);
  append(telnet::ComPortCommand::SetStopSize, static_cast<std::uint8_t>(settings.stopBits));
  append(telnet::ComPortCommand::SetControl, telnet::kControlNoFlowControl);
  // RTS as a local device sets it. Modem-line control is sent but never waited for: a server
  // on a pseudo-terminal does not acknowledge it.
  if (settings.rts) {
    append(telnet::ComPortCommand::SetControl, telnet::kControlRtsOn);
  }
  if (!m_socket.write(requests, left(deadline))) {
    return fail(far + " closed the connection", platform::OpenFailure::Cause::Unknown);
  }
  // The line settings are waited for (the first request must go at the new baud rate), as long
  // as the time-out allows; a server that acknowledges none of them is used as it is.
  bool baud = false;
  bool size = false;
  bool parity = false;
  bool stop = false;
  while (!(baud && size && parity && stop) && m_socket.isOpen() && left(deadline).count() > 0) {
    decode(m_socket.readFor(left(deadline)));
    for (const telnet::ComPortReply& reply : m_replies) {
      switch (reply.command) {
        case telnet::ComPortCommand::SetBaudRate:
          baud = true;
          // Only a full four-byte value is compared. A server that reports another rate, say 19200
          // where 9600 was asked, fails the open, because the frames would be unreadable at the
          // wrong speed. The other three settings count as acknowledged whatever value comes back.
          if (const std::uint32_t set = baudOf(reply.value);
              reply.value.size() == 4 && set != static_cast<std::uint32_t>(settings.baudRate)) {
            return fail(far + " set its port to " + text::integerToText(set) + " baud instead of " +
                            text::integerToText(settings.baudRate),
                        platform::OpenFailure::Cause::Refused);
          }
          break;
        case telnet::ComPortCommand::SetDataSize:
          size = true;
          break;
        case telnet::ComPortCommand::SetParity:
          parity = true;
          break;
        case telnet::ComPortCommand::SetStopSize:
          stop = true;
          break;
        default:
          break;
      }
    }
    // The flags remember what was acknowledged, so each reply is looked at once.
    m_replies.clear();
  }
  // Running out of time ends the loop with success; only a lost connection fails here.
  if (!m_socket.isOpen()) {
    return fail(far + " closed the connection during the telnet negotiation",
                platform::OpenFailure::Cause::Unknown);
  }
  return true;
}

// Has side effects beyond its result: it may write to the socket and it adds to m_replies, which
// the caller must clear or use. The decoder keeps its state between calls, so every received byte
// must pass through here once and in order, even when its data is not wanted.
std::vector<std::uint8_t> NetworkLine::decode(std::span<const std::uint8_t> bytes) {
  if (!m_url || m_url->kind == NetworkKind::Raw) {
    return {bytes.begin(), bytes.end()};
  }
  telnet::Decoder::Output out;
  m_decoder.feed(bytes, out);
  if (!out.answers.empty() && m_socket.isOpen()) {
    m_socket.write(out.answers, kControlWriteTimeout);
  }
  m_replies.insert(m_replies.end(), out.replies.begin(), out.replies.end());
  return std::move(out.data);
}

// Nobody waits for port replies once the line is open, so they are cleared to keep the list from
// growing. Input that held only telnet commands yields no data and does not call the handler. The
// socket is tested again because decode() may have written to it.
void NetworkLine::received(std::span<const std::uint8_t> bytes) {
  const std::vector<std::uint8_t> data = decode(bytes);
  m_replies.clear();
  if (!data.empty() && m_onBytesReceived && m_socket.isOpen()) {
    m_onBytesReceived(data);
  }
}

// Reads with a zero wait until nothing is left. The bytes are still decoded: skipping them could
// cut a telnet command in two and leave the server's negotiation unanswered.
void NetworkLine::dropWaiting() {
  while (m_socket.isOpen()) {
    const std::vector<std::uint8_t> waiting = m_socket.readFor(std::chrono::milliseconds(0));
    if (waiting.empty()) {
      break;
    }
    decode(waiting);
  }
  m_replies.clear();
}

// Keeps m_url and m_timedOut: url() still names the last line, and open(), which calls this first,
// still knows that the last connect timed out.
void NetworkLine::close() {
  m_socket.close();
}

// Drops the local bytes first, then asks the far side to empty its buffers; a raw connection has
// no way to ask.
void NetworkLine::purge() {
  dropWaiting();
  if (m_url && m_url->kind == NetworkKind::Rfc2217 && m_socket.isOpen()) {
    m_socket.write(telnet::purgeData(telnet::Purge::Both), kControlWriteTimeout);
  }
}

void NetworkLine::purgeInput() {
  dropWaiting();
  if (m_url && m_url->kind == NetworkKind::Rfc2217 && m_socket.isOpen()) {
    m_socket.write(telnet::purgeData(telnet::Purge::Receive), kControlWriteTimeout);
  }
}

bool NetworkLine::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  if (!m_socket.isOpen()) {
    return false;
  }
  if (m_url && m_url->kind == NetworkKind::Rfc2217) {
    // Telnet reads 0xFF as the start of a command, so 01 FF 03 is sent as 01 FF FF 03.
    return m_socket.write(telnet::escapeData(bytes), timeout);
  }
  return m_socket.write(bytes, timeout);
}

}  // namespace orven::session
