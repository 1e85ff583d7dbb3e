#pragma once
// A listening TCP socket and the connections it accepts, for a server the core runs (the
// Modbus TCP gateway). Every event comes from the program's EventLoop while it runs, one at a
// time; nothing here blocks.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace orven::platform {

class TcpServer {
 public:
  virtual ~TcpServer() = default;
  // Listens on `host` (an IPv4 or IPv6 literal, "localhost") and `port` (0: a free one, which
  // port() then tells). False, with `error` set to the system's reason, when it cannot.
  virtual bool listen(const std::string& host, int port, std::string& error) = 0;
  virtual int port() const = 0;

  // A connection was accepted; its number is not reused while the server lives.
  virtual void onAccepted(std::function<void(int connection)> handler) = 0;
  // Bytes came on a connection, in order.
  virtual void onReceived(
      std::function<void(int connection, std::span<const std::uint8_t> bytes)> handler) = 0;
  // The peer closed the connection or it failed; never for a close() the core asked for.
  virtual void onClosed(std::function<void(int connection)> handler) = 0;

  // Queues `bytes` on the connection, written as the socket takes them; nothing on a closed
  // one. A peer that leaves more than a buffer's worth unread is disconnected (onClosed).
  virtual void send(int connection, std::span<const std::uint8_t> bytes) = 0;
  // Closes the connection at once; what was not written is dropped.
  virtual void close(int connection) = 0;
};

}  // namespace orven::platform
