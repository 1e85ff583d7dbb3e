#pragma once
// Contract of a serial device as the serial channel uses it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SettingsStore.h"

namespace orven::platform {

enum class Parity { None };
enum class FlowControl { None };

struct LineSettings {
  int baudRate = 9600;
  int dataBits = 8;
  Parity parity = Parity::None;  // parity checking off
  int stopBits = 1;
  FlowControl flowControl = FlowControl::None;  // no CTS/DSR output control, no XON/XOFF
  bool rts = true;                              // RTS on; DTR left as the driver has it
  // How long an open may wait for a far end: a network line's connect and negotiation (the
  // reply time-out). A local device ignores it.
  std::chrono::milliseconds openTimeout{1000};
};

// How long one character takes on a line of `settings`: a start bit, the data bits and the stop
// bits (no parity), rounded up to whole microseconds; 0 for a rate of 0 or less.
constexpr std::chrono::microseconds characterTime(const LineSettings& settings) {
  if (settings.baudRate <= 0) {
    return std::chrono::microseconds(0);
  }
  const std::int64_t bits = 1 + settings.dataBits + settings.stopBits;
  return std::chrono::microseconds((bits * 1'000'000 + settings.baudRate - 1) / settings.baudRate);
}

// Why the last open() failed, as far as the system tells.
struct OpenFailure {
  enum class Cause {
    Unknown,
    Missing,           // no such device
    PermissionDenied,  // the user may not open it
    Busy,              // another program holds it open or has locked it
    Refused,           // it opened but refused the line settings
  };
  Cause cause = Cause::Unknown;
  // For the user, without the path: "permission denied; ...". Empty when unknown.
  std::string reason;
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Opens `path` for reading and writing, not shared with any other process, and applies
  // `settings`. A line setting the device cannot do that does not change 8N1 data (RTS on a
  // pseudo-terminal) does not fail the open. Returns false when the device is missing, busy
  // or refuses a setting; nothing is then left open. Must not be called while open.
  virtual bool open(std::string_view path, const LineSettings& settings) = 0;
  // After open() returned false: why. An implementation that cannot tell keeps the default.
  virtual OpenFailure lastOpenFailure() const { return {}; }
  // Closes the device, if open, and drops received bytes not yet delivered.
  virtual void close() = 0;
  // False after close() and after the device failed (removed, peer gone): an implementation
  // closes itself on a read, write or resource error rather than report it repeatedly.
  virtual bool isOpen() const = 0;
  // Discards whatever waits in the input and output buffers, including received bytes not yet
  // delivered.
  virtual void purge() = 0;
  // Discards whatever waits in the input buffer, including received bytes not yet delivered.
  // Bytes already written are left to go out.
  virtual void purgeInput() = 0;
  // Writes all bytes and blocks until they have left the output buffer (drained) or `timeout`
  // has passed. True when all were written and drained; false on failure, on time-out and when
  // the device is not open. Bytes received while it blocks are delivered after it returns.
  virtual bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) = 0;
  // Received bytes, in arrival order, on the user-interface thread and never during a handler.
  // A chunk may hold one byte or many: a device hands over at once every byte it has received
  // by the time it wakes. A device that waits for more before it wakes (a driver's interval
  // time-out) waits no longer than one characterTime() of its line settings after a byte.
  virtual void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) = 0;
  // Raised once each time the open device fails and closes itself (the read, write or resource
  // error of isOpen(): removed, peer gone), after it has closed; on the user-interface thread and
  // never during a handler. Never for close(); dropped when open() or close() is called before
  // it is raised.
  virtual void onFailed(std::function<void()> handler) = 0;
};

// A COM port number the user's configuration maps to a device, as devicePath() names it.
struct MappedPort {
  int comNumber = 0;
  std::string path;
};

// Names the device behind a COM port number on this system.
class PortNames {
 public:
  virtual ~PortNames() = default;
  // comNumber >= 1. The empty path when the number is set up to name no device, or when the
  // set-up cannot be read (lastFailure() then says why); a channel does not open that.
  virtual std::string devicePath(int comNumber) const = 0;
  // The numbers mapped by configuration to a device (not those a naming rule gives), each with
  // its path, by number; a number mapped to no device is left out. None where nothing maps.
  virtual std::vector<MappedPort> mappedPorts() const { return {}; }
  // Why the last devicePath() could not read how the ports are set up; none when it could.
  // Names that need no stored set-up never fail.
  virtual std::optional<StoreFailure> lastFailure() const { return std::nullopt; }
};

}  // namespace orven::platform
