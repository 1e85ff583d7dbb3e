#pragma once
// The outgoing TCP connection on Winsock, for the window and orven-m42-cli.exe.
//
// The socket is non-blocking and tells its readiness by window messages (WSAAsyncSelect: FD_READ
// and FD_CLOSE) to a message-only window of the user-interface thread, whose loop both programs
// run; received bytes are read there and handed on through the window's event gate, so never
// during a running handler. connect(), write() and readFor() wait in select() on this socket
// alone. Keepalive: the first probe after 10 s idle, then every 5 s.

#include "platform/win32/WinApi.h"
// After WinApi.h: its WIN32_LEAN_AND_MEAN keeps windows.h from the older winsock.h.
#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/StreamSocket.h"
#include "platform/win32/MessageWindow.h"
#include "platform/win32/WindowEvents.h"

namespace orven::platform::win32 {

class Win32Socket final : public StreamSocket {
 public:
  // Posted by Winsock to the socket's message window.
  static constexpr UINT kSocketEvent = WM_APP + 20;

  explicit Win32Socket(WindowEvents& events);
  ~Win32Socket() override;
  Win32Socket(const Win32Socket&) = delete;
  Win32Socket& operator=(const Win32Socket&) = delete;

  bool connect(std::string_view host, std::uint16_t port,
               std::chrono::milliseconds timeout) override;
  ConnectFailure lastConnectFailure() const override { return m_lastFailure; }
  void close() override;
  bool isOpen() const override { return m_socket != INVALID_SOCKET; }
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
  std::vector<std::uint8_t> readFor(std::chrono::milliseconds timeout) override;
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_onBytesReceived = std::move(handler);
  }
  void onFailed(std::function<void()> handler) override { m_onFailed = std::move(handler); }

 private:
  // Reads what waits into `out`; false when the peer closed or the connection broke.
  bool readWaiting(std::vector<std::uint8_t>& out);
  void readAvailable();
  // Closes after a failure; the failed event follows through the gate.
  void failed();

  WindowEvents& m_events;
  MessageWindow m_messages;
  bool m_started = false;  // WSAStartup succeeded
  SOCKET m_socket = INVALID_SOCKET;
  // Counts opens and closes: an event raised for an earlier connection is dropped.
  std::uint64_t m_session = 0;
  ConnectFailure m_lastFailure;
  std::function<void(std::span<const std::uint8_t>)> m_onBytesReceived;
  std::function<void()> m_onFailed;
};

// The cause of a failed connect for the Winsock error `error`.
ConnectFailure connectFailureOf(int error);

}  // namespace orven::platform::win32
