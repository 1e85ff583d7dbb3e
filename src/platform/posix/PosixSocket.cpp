/*
 * Opens a TCP connection to the first resolved address that answers, then moves bytes over a
 * non-blocking descriptor. Once connected, the event loop calls readAvailable(), which passes what
 * has arrived to the received handler; write() and readFor() work on the same descriptor directly
 * and wait in poll(). A broken connection found on any of these paths ends in failed(), which
 * closes the socket and posts the failed event. m_session changes with each open and close, so
 * code returning from a handler can tell whether its connection is still the current one.
 */
#include "platform/posix/PosixSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orven::platform::posix {

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so 0 means only that the deadline has passed: with 0.4 ms left the cast gives 0 and
// the result is 1, which keeps poll() from spinning. The cap keeps the value within int.
int msLeft(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) {
    return 0;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<long long>(ms + 1, 1 << 30));
}

// poll() on `fd` alone for `events` until `deadline`: the events found, 0 at the deadline.
short waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, msLeft(deadline));
    if (n > 0) {
      return p.revents;
    }
    if (n == 0) {
      return 0;
    }
    if (errno != EINTR) {
      // Reported as an event, not as a time-out, so that the caller goes on to its own system call
      // and takes the error from there.
      return POLLERR;
    }
  }
}

void setOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

template <typename... Args>
void call(const std::function<void(Args...)>& handler, Args... args) {
  if (std::function<void(Args...)> copy = handler) {
    copy(args...);
  }
}

}  // namespace

ConnectFailure connectFailureFor(int error) {
  switch (error) {
    case ECONNREFUSED:
      return {ConnectFailure::Cause::Refused, {}};
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
      return {ConnectFailure::Cause::Unreachable, {}};
    case ETIMEDOUT:
      return {ConnectFailure::Cause::TimedOut, {}};
    default:
      return {ConnectFailure::Cause::Unknown, std::strerror(error)};
  }
}

PosixSocket::PosixSocket(SocketEvents& events) : m_events(events) {}

PosixSocket::~PosixSocket() {
  close();
  m_events.drop(this);
}

bool PosixSocket::connect(std::string_view host, std::uint16_t port,
                          std::chrono::milliseconds timeout) {
  close();
  m_lastFailure = {};
  // One deadline for all addresses: with 3 s allowed, a first address that fails after 2 s leaves
  // 1 s for the next.
  const Clock::time_point deadline = Clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = ::getaddrinfo(std::string(host).c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    if (resolved == EAI_SYSTEM) {
      m_lastFailure = connectFailureFor(errno);
    } else if (resolved == EAI_NONAME || resolved == EAI_AGAIN || resolved == EAI_FAIL
#ifdef EAI_NODATA
               || resolved == EAI_NODATA
#endif
    ) {
      m_lastFailure = {ConnectFailure::Cause::NameNotFound, {}};
    } else {
      m_lastFailure = {ConnectFailure::Cause::Unknown, ::gai_strerror(resolved)};
    }
    return false;
  }
  m_lastFailure = {ConnectFailure::Cause::TimedOut, {}};
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      m_lastFailure = connectFailureFor(errno);
      continue;
    }
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        const short events = waitFor(fd, POLLOUT, deadline);
        if (events == 0) {
          error = ETIMEDOUT;
        } else {
          // Writable means only that the attempt has ended. SO_ERROR tells how, and replaces
          // EINPROGRESS with 0 on success.
          socklen_t size = sizeof error;
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            error = errno;
          }
        }
      }
    }
    if (error != 0) {
      ::close(fd);
      m_lastFailure = connectFailureFor(error);
      if (msLeft(deadline) == 0) {
        break;
      }
      continue;
    }
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 20000);
    m_fd = fd;
    ++m_session;
    m_lastFailure = {};
    break;
  }
  ::freeaddrinfo(found);
  if (m_fd < 0) {
    return false;
  }
  m_events.watch(m_fd, [this] { readAvailable(); });
  return true;
}

void PosixSocket::close() {
  // Done even with no descriptor open: failed() closes before it posts, so a later close() finds
  // m_fd at -1 and must still cancel that event.
  m_events.drop(this);
  if (m_fd >= 0) {
    // Before the descriptor is closed, as the system may give its number to the next file opened.
    m_events.unwatch(m_fd);
    ::close(m_fd);
    m_fd = -1;
    ++m_session;
  }
}

// True once the kernel has taken all bytes, not once the peer has them. After a time-out part of
// them may be sent, and the socket stays open.
bool PosixSocket::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (m_fd >= 0 && sent < bytes.size()) {
    // Without MSG_NOSIGNAL, a peer that is gone would raise SIGPIPE, which by default ends the
    // process.
    const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const short events = waitFor(m_fd, POLLOUT, deadline);
      if (events == 0) {
        return false;
      }
      continue;
    }
    failed();
    return false;
  }
  return m_fd >= 0;
}

// Appends to `out`, which keeps the bytes read before a failure: 4096 bytes followed by a close
// give false with all 4096 in place.
bool PosixSocket::readWaiting(std::vector<std::uint8_t>& out) {
  constexpr std::size_t kStep = 4096;
  for (;;) {
    const std::size_t size = out.size();
    out.resize(size + kStep);
    const ssize_t n = ::recv(m_fd, out.data() + size, kStep, 0);
    if (n > 0) {
      out.resize(size + static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) == kStep) {
        continue;
      }
      return true;
    }
    out.resize(size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    return false;  // 0: the peer closed; else reset or dead
  }
}

std::vector<std::uint8_t> PosixSocket::readFor(std::chrono::milliseconds timeout) {
  std::vector<std::uint8_t> bytes;
  if (m_fd < 0) {
    return bytes;
  }
  // A time-out of 0 skips the wait and takes only what is already there.
  if (timeout.count() > 0 && waitFor(m_fd, POLLIN, Clock::now() + timeout) == 0) {
    return bytes;
  }
  if (!readWaiting(bytes)) {
    failed();
  }
  return bytes;
}

void PosixSocket::readAvailable() {
  if (m_fd < 0) {
    return;
  }
  std::vector<std::uint8_t> bytes;
  const bool fine = readWaiting(bytes);
  const unsigned session = m_session;
  if (!bytes.empty()) {
    call(m_onBytesReceived, std::span<const std::uint8_t>(bytes));
  }
  // A handler may have closed or reopened the socket: the failure was the old one's.
  if (!fine && session == m_session) {
    failed();
  }
}

void PosixSocket::failed() {
  // Closed first: close() drops this socket's posted events, and would drop the failed event too
  // if it were already posted.
  close();
  m_events.post(this, [this] { call(m_onFailed); });
}

}  // namespace orven::platform::posix
