#pragma once
// The line a MeterClient talks to the meter over, whatever carries it: today a serial device
// (SerialChannel). The client needs only these four clauses, so a line of another kind can
// carry its requests without a change to the client or the operations above it.

#include <cstdint>
#include <functional>
#include <span>

namespace orven::session {

class MeterLine {
 public:
  virtual ~MeterLine() = default;

  // Whether requests can go out: false before an open, after a close and once the line failed.
  virtual bool isOpen() const = 0;
  // Discards received bytes not yet delivered (they belong to an earlier exchange), then sends
  // `bytes` and returns once they have left (drained), so that a reply time-out counts from
  // the end of the request. False with the line closed (nothing sent) and on a failed send;
  // true at once for no bytes on an open line.
  virtual bool send(std::span<const std::uint8_t> bytes) = 0;
  // One call per received byte, in arrival order, from the event loop the client runs.
  virtual void onByteReceived(std::function<void(std::uint8_t)> handler) = 0;
  // The open line failed and closed itself (device unplugged, peer gone); never for a close
  // the program asked for. isOpen() is false from then on.
  virtual void onDeviceFailed(std::function<void()> handler) = 0;
};

}  // namespace orven::session
