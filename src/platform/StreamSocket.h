#pragma once
// Contract of an outgoing TCP connection, as a network line uses it. It only ever connects when
// told to, and never listens.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orven::platform {

// Why the last connect() failed.
struct ConnectFailure {
  enum class Cause {
    Unknown,
    NameNotFound,  // the host name resolves to no address
    Refused,       // nothing accepts connections on that port
    Unreachable,   // no route to the host or its network
    TimedOut,      // no answer within the time-out
  };
  Cause cause = Cause::Unknown;
  // The system's own words where the cause is Unknown ("permission denied"); else empty.
  std::string detail;
};

class StreamSocket {
 public:
  virtual ~StreamSocket() = default;
  // Resolves `host` (a name or an address) and connects to its addresses in turn until one
  // accepts, all within `timeout`; then sets TCP_NODELAY (a request goes out at once) and
  // keepalive probes (a far side that lost power is found within a minute). Blocks. False,
  // with lastConnectFailure(), when no address accepted; nothing is then left open. Must not
  // be called while open.
  virtual bool connect(std::string_view host, std::uint16_t port,
                       std::chrono::milliseconds timeout) = 0;
  virtual ConnectFailure lastConnectFailure() const { return {}; }
  // Closes the connection, if open; received bytes not yet delivered are dropped.
  virtual void close() = 0;
  // False after close() and after the connection failed: an implementation closes itself when
  // the peer closed or reset it, on a write error and when keepalive found it dead.
  virtual bool isOpen() const = 0;
  // Sends all bytes, blocking until the system has taken them or `timeout` has passed. False on
  // failure, on time-out and when not open.
  virtual bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) = 0;
  // Blocks until some bytes have come or `timeout` has passed, and returns them instead of
  // delivering them: for the exchange that opens a line, before the event loop runs again.
  // Empty at the time-out and when the connection failed (isOpen() then false; the failed event
  // still follows).
  virtual std::vector<std::uint8_t> readFor(std::chrono::milliseconds timeout) = 0;
  // Received bytes, in arrival order, from the event loop and never during a handler. A chunk
  // may hold one byte or many.
  virtual void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) = 0;
  // Raised once each time the open connection fails and closes itself, after it has closed;
  // from the event loop and never during a handler. Never for close(); dropped when connect()
  // or close() is called before it is raised.
  virtual void onFailed(std::function<void()> handler) = 0;
};

}  // namespace orven::platform
