#pragma once
// The TcpServer of the command-line tool on Linux: non-blocking sockets watched by the
// PollLoop, so every event is handled on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/TcpServer.h"
#include "platform/posix/PollLoop.h"

namespace orven::platform::posix {

class PosixTcpServer final : public TcpServer {
 public:
  // What a connection may leave unread before it is disconnected.
  static constexpr std::size_t kMaxUnsent = 64 * 1024;

  explicit PosixTcpServer(PollLoop& loop) : m_loop(loop) {}
  ~PosixTcpServer() override;
  PosixTcpServer(const PosixTcpServer&) = delete;
  PosixTcpServer& operator=(const PosixTcpServer&) = delete;

  bool listen(const std::string& host, int port, std::string& error) override;
  int port() const override { return m_port; }
  void onAccepted(std::function<void(int)> handler) override { m_accepted = std::move(handler); }
  void onReceived(std::function<void(int, std::span<const std::uint8_t>)> handler) override {
    m_received = std::move(handler);
  }
  void onClosed(std::function<void(int)> handler) override { m_closed = std::move(handler); }
  void send(int connection, std::span<const std::uint8_t> bytes) override;
  void close(int connection) override;

 private:
  struct Peer {
    int fd;
    std::vector<std::uint8_t> unsent;
  };
  void accept();
  void readable(int connection);
  // Writes what the socket takes; false when the connection failed.
  bool flush(Peer& peer);
  // Closes a connection that failed and tells it.
  void lost(int connection);

  PollLoop& m_loop;
  int m_listener = -1;
  int m_port = 0;
  int m_nextConnection = 1;
  std::map<int, Peer> m_peers;
  std::function<void(int)> m_accepted;
  std::function<void(int, std::span<const std::uint8_t>)> m_received;
  std::function<void(int)> m_closed;
};

}  // namespace orven::platform::posix
