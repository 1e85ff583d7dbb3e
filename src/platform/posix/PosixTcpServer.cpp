/*
 * Serves TCP clients from one listening socket, driven by the loop. A ready listener leads to
 * accept(), which numbers the connection and keeps its socket in m_peers; a ready client leads to
 * readable(), which hands the bytes to the received handler. send() queues bytes and writes what
 * the socket takes; the rest waits for a later send() or the peer's next bytes. A failed
 * connection ends in lost(), which closes and reports it.
 */
#include "platform/posix/PosixTcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace orven::platform::posix {

// Posted tasks capture `this`, so they are dropped before anything else goes. The closed handler
// is not called for connections ended here.
PosixTcpServer::~PosixTcpServer() {
  m_loop.dropPosted(this);
  for (const auto& [connection, peer] : m_peers) {
    m_loop.unwatch(peer.fd);
    ::close(peer.fd);
  }
  if (m_listener >= 0) {
    m_loop.unwatch(m_listener);
    ::close(m_listener);
  }
}

bool PosixTcpServer::listen(const std::string& host, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      failed != 0) {
    error = ::gai_strerror(failed);
    return false;
  }
  // Stands if the list is empty; each address that fails overwrites it. It means something only
  // when false is returned.
  error = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 32) != 0) {
      error = std::strerror(errno);
      ::close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // Read back from the socket, since port 0 lets the kernel choose one.
    m_port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    m_listener = fd;
    break;
  }
  ::freeaddrinfo(found);
  if (m_listener < 0) {
    return false;
  }
  m_loop.watch(m_listener, [this](short) { accept(); });
  return true;
}

void PosixTcpServer::accept() {
  const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    return;  // gone before it was taken, or out of descriptors: the next poll tries again
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The kernel reuses descriptor numbers, so connections get their own: a late lost() for number 3
  // cannot hit a newer client.
  const int connection = m_nextConnection++;
  m_peers.emplace(connection, Peer{fd, {}});
  m_loop.watch(fd, [this, connection](short) { readable(connection); });
  if (m_accepted) {
    m_accepted(connection);
  }
}

void PosixTcpServer::readable(int connection) {
  const auto found = m_peers.find(connection);
  if (found == m_peers.end()) {
    return;
  }
  std::array<std::uint8_t, 4096> buffer{};
  const ssize_t got = ::recv(found->second.fd, buffer.data(), buffer.size(), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return;
  }
  if (got <= 0) {
    lost(connection);
    return;
  }
  // What could not be written before goes out now that the peer is talking again.
  if (!found->second.unsent.empty() && !flush(found->second)) {
    lost(connection);
    return;
  }
  // Comes last because the handler may call close(), which erases the peer and leaves `found`
  // dangling.
  if (m_received) {
    m_received(connection, std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
}

bool PosixTcpServer::flush(Peer& peer) {
  while (!peer.unsent.empty()) {
    const ssize_t sent = ::send(peer.fd, peer.unsent.data(), peer.unsent.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // With 10 bytes queued and 4 taken, the other 6 move to the front.
    peer.unsent.erase(peer.unsent.begin(), peer.unsent.begin() + sent);
  }
  return true;
}

void PosixTcpServer::send(int connection, std::span<const std::uint8_t> bytes) {
  const auto found = m_peers.find(connection);
  if (found == m_peers.end()) {
    return;
  }
  Peer& peer = found->second;
  peer.unsent.insert(peer.unsent.end(), bytes.begin(), bytes.end());
  // The limit applies to what is left after writing: 60 KiB waiting plus 10 KiB new, with none
  // taken, is 70 KiB and ends the connection.
  if (!flush(peer) || peer.unsent.size() > kMaxUnsent) {
    // Told from the loop: the core is in the middle of answering this connection.
    m_loop.post(this, [this, connection] { lost(connection); });
  }
}

void PosixTcpServer::close(int connection) {
  const auto found = m_peers.find(connection);
  if (found == m_peers.end()) {
    return;
  }
  m_loop.unwatch(found->second.fd);
  ::close(found->second.fd);
  m_peers.erase(found);
}

void PosixTcpServer::lost(int connection) {
  if (m_peers.count(connection) == 0) {
    return;
  }
  // Closed first, so the handler finds the number already gone; a second lost() for it returns
  // above without a report.
  close(connection);
  if (m_closed) {
    m_closed(connection);
  }
}

}  // namespace orven::platform::posix
