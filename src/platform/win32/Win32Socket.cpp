#include "platform/win32/Win32Socket.h"

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>

#include "platform/win32/Text.h"

namespace orven::platform::win32 {

namespace {

ULONGLONG msLeft(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : deadline - now;
}

// select() on `socket` until `deadline`: 1 ready, 0 the deadline, -1 an error.
int waitFor(SOCKET socket, bool writable, ULONGLONG deadline, bool* failed = nullptr) {
  fd_set ready;
  fd_set errors;
  FD_ZERO(&ready);
  FD_ZERO(&errors);
  FD_SET(socket, &ready);
  FD_SET(socket, &errors);
  const ULONGLONG left = msLeft(deadline);
  timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
  const int n = select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &errors, &wait);
  if (failed != nullptr) {
    *failed = n > 0 && FD_ISSET(socket, &errors);
  }
  return n;
}

template <typename... Args>
void call(const std::function<void(Args...)>& handler, Args... args) {
  if (std::function<void(Args...)> copy = handler) {
    copy(args...);
  }
}

}  // namespace

ConnectFailure connectFailureOf(int error) {
  switch (error) {
    case WSAECONNREFUSED:
      return {ConnectFailure::Cause::Refused, {}};
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
      return {ConnectFailure::Cause::Unreachable, {}};
    case WSAETIMEDOUT:
      return {ConnectFailure::Cause::TimedOut, {}};
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSATRY_AGAIN:
    case WSANO_RECOVERY:
      return {ConnectFailure::Cause::NameNotFound, {}};
    default:
      return {ConnectFailure::Cause::Unknown, systemMessage(static_cast<DWORD>(error))};
  }
}

Win32Socket::Win32Socket(WindowEvents& events)
    : m_events(events), m_messages([this](UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != kSocketEvent || static_cast<SOCKET>(wParam) != m_socket) {
          return;
        }
        if (WSAGETSELECTEVENT(lParam) & (FD_READ | FD_CLOSE)) {
          readAvailable();
        }
      }) {
  WSADATA data{};
  m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Win32Socket::~Win32Socket() {
  close();
  if (m_started) {
    WSACleanup();
  }
}

bool Win32Socket::connect(std::string_view host, std::uint16_t port,
                          std::chrono::milliseconds timeout) {
  close();
  m_lastFailure = {};
  if (!m_started) {
    m_lastFailure = {ConnectFailure::Cause::Unknown, "Winsock could not be started"};
    return false;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  addrinfoW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfoW* found = nullptr;
  const std::wstring service = std::to_wstring(port);
  if (const int resolved = GetAddrInfoW(widen(host).c_str(), service.c_str(), &hints, &found);
      resolved != 0) {
    m_lastFailure = connectFailureOf(resolved);
    return false;
  }
  m_lastFailure = {ConnectFailure::Cause::TimedOut, {}};
  for (addrinfoW* a = found; a != nullptr; a = a->ai_next) {
    const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      m_lastFailure = connectFailureOf(WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int error = 0;
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        bool broken = false;
        const int n = waitFor(s, true, deadline, &broken);
        if (n == 0) {
          error = WSAETIMEDOUT;
        } else {
          // A refused connect shows in the error set; SO_ERROR says why.
          int why = 0;
          int size = sizeof why;
          getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&why), &size);
          error = n < 0 ? WSAGetLastError() : (broken && why == 0 ? WSAECONNREFUSED : why);
        }
      }
    }
    if (error != 0) {
      closesocket(s);
      m_lastFailure = connectFailureOf(error);
      if (msLeft(deadline) == 0) {
        break;
      }
      continue;
    }
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    tcp_keepalive keepalive{1, 10000, 5000};
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr,
             nullptr);
    m_socket = s;
    ++m_session;
    m_lastFailure = {};
    break;
  }
  FreeAddrInfoW(found);
  if (m_socket == INVALID_SOCKET) {
    return false;
  }
  WSAAsyncSelect(m_socket, m_messages.handle(), kSocketEvent, FD_READ | FD_CLOSE);
  return true;
}

void Win32Socket::close() {
  if (m_socket != INVALID_SOCKET) {
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
    ++m_session;
  }
}

bool Win32Socket::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  std::size_t sent = 0;
  while (m_socket != INVALID_SOCKET && sent < bytes.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
    const int n = send(m_socket, reinterpret_cast<const char*>(bytes.data() + sent), chunk, 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      if (waitFor(m_socket, true, deadline) <= 0) {
        return false;
      }
      continue;
    }
    failed();
    return false;
  }
  return m_socket != INVALID_SOCKET;
}

bool Win32Socket::readWaiting(std::vector<std::uint8_t>& out) {
  constexpr std::size_t kStep = 4096;
  for (;;) {
    const std::size_t size = out.size();
    out.resize(size + kStep);
    const int n = recv(m_socket, reinterpret_cast<char*>(out.data() + size), kStep, 0);
    if (n > 0) {
      out.resize(size + static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) == kStep) {
        continue;
      }
      return true;
    }
    out.resize(size);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      return true;
    }
    return false;  // 0: the peer closed; else reset or dead
  }
}

std::vector<std::uint8_t> Win32Socket::readFor(std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  if (m_socket == INVALID_SOCKET) {
    return bytes;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  if (timeout.count() > 0 && waitFor(m_socket, false, deadline) == 0) {
    return bytes;
  }
  if (!readWaiting(bytes)) {
    failed();
  }
  return bytes;
}

void Win32Socket::readAvailable() {
  if (m_socket == INVALID_SOCKET) {
    return;
  }
  std::vector<std::uint8_t> bytes;
  const bool fine = readWaiting(bytes);
  if (!fine) {
    close();
  }
  // The last bytes before a close and the failure go in one event: dropped together when the
  // core closes or opens again before it runs.
  m_events.raise([this, fine, session = m_session, bytes = std::move(bytes)] {
    if (session != m_session) {
      return;
    }
    if (!bytes.empty()) {
      call(m_onBytesReceived, std::span<const std::uint8_t>(bytes));
    }
    if (!fine && session == m_session) {
      call(m_onFailed);
    }
  });
}

void Win32Socket::failed() {
  close();
  // From inside write() the gate holds the event until the running handler has returned.
  m_events.raise([this, session = m_session] {
    if (session == m_session) {
      call(m_onFailed);
    }
  });
}

}  // namespace orven::platform::win32
