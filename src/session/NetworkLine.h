#pragma once
// A meter reached over the network, as a serial device: socket://HOST:PORT carries the RTU
// frames as they are; rfc2217://HOST:PORT carries them over telnet, and at open sets the far
// port through the COM-PORT-OPTION (baud rate, 8 data bits, no parity, 1 stop bit, no flow
// control, RTS on) and purges its buffers where a serial device's buffers are purged. Since it
// keeps the serial device's contract, the channel, the window's session, the reopen rule of a
// lost device and the port mapping carry a network line without a change.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/SerialDevice.h"
#include "platform/StreamSocket.h"
#include "protocol/Telnet.h"
#include "session/NetworkUrl.h"

namespace orven::session {

// What the tool says when a connect failed, without the URL: "shed-pi port 4001 refused the
// connection", "the host name shed-pi was not found" ...
std::string connectFailureText(const NetworkUrl& url, const platform::ConnectFailure& failure,
                               std::chrono::milliseconds timeout);

class NetworkLine final : public platform::SerialDevice {
 public:
  explicit NetworkLine(platform::StreamSocket& socket);

  // `path` is a network URL (parseNetworkUrl); the connect and the negotiation take at most
  // settings.openTimeout. Nothing is sent before this call. For socket:// the baud rate is the
  // converter's and is not sent. Once a connect to a URL has timed out, the next tries of the
  // same URL wait at most kRetryConnectTimeout for the connect: a far end that is off is tried
  // once a second, and a window that tries must not hang for the whole time-out each time.
  static constexpr std::chrono::milliseconds kRetryConnectTimeout{150};
  bool open(std::string_view path, const platform::LineSettings& settings) override;
  platform::OpenFailure lastOpenFailure() const override { return m_lastFailure; }
  void close() override;
  bool isOpen() const override { return m_socket.isOpen(); }
  // Drops what has come and not been delivered; over rfc2217:// also asks the far side to purge
  // both buffers (purge()) or its receive buffer (purgeInput()).
  void purge() override;
  void purgeInput() override;
  // Sends the bytes (0xFF doubled over rfc2217://); true once the system has taken them all.
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_onBytesReceived = std::move(handler);
  }
  void onFailed(std::function<void()> handler) override { m_onFailed = std::move(handler); }

  // The URL of the open line, or of the last one tried.
  const std::optional<NetworkUrl>& url() const { return m_url; }

 private:
  bool fail(std::string reason, platform::OpenFailure::Cause cause);
  bool negotiate(const platform::LineSettings& settings);
  // Feeds received bytes through the telnet decoder (over rfc2217://), sends its answers and
  // returns the data.
  std::vector<std::uint8_t> decode(std::span<const std::uint8_t> bytes);
  void received(std::span<const std::uint8_t> bytes);
  // Takes what waits in the system through the decoder and drops its data.
  void dropWaiting();

  platform::StreamSocket& m_socket;
  std::optional<NetworkUrl> m_url;
  // The URL whose last connect timed out, as networkUrlText() names it.
  std::string m_timedOut;
  protocol::telnet::Decoder m_decoder;
  std::vector<protocol::telnet::ComPortReply> m_replies;
  platform::OpenFailure m_lastFailure;
  std::function<void(std::span<const std::uint8_t>)> m_onBytesReceived;
  std::function<void()> m_onFailed;
};

}  // namespace orven::session
