#pragma once
// The tool's only channel to the meter: one COM port, opened with fixed 8N1 settings, sending
// whole byte sequences and reporting every received byte as its own event.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/SerialDevice.h"
#include "session/MeterLine.h"

namespace orven::session {

// A device as the channel opens it: the COM port number, the device path that number named
// when the target was taken, and the line settings.
struct PortTarget {
  int portNumber = 1;
  std::string path;
  platform::LineSettings settings;
};

// What the tool says when a device did not open, in the window's tooltip and on the command
// line alike: "cannot open COM3 (/dev/ttyUSB0): permission denied; ...", with the device's own
// account of why, or a plain "could not be opened" when it gives none.
std::string openFailureText(std::string_view device, const platform::OpenFailure& failure);
// "COM3: no device is mapped to it", for a port whose mapping names no device.
std::string unmappedPortText(int portNumber);

// The serial device as a MeterLine: received bytes are delivered one at a time, as the window
// frames them.
class SerialChannel final : public MeterLine {
 public:
  SerialChannel(platform::SerialDevice& device, const platform::PortNames& ports);

  // A port number below 1 is stored as 1, a baud rate below 0 as 0.
  void setPortNumber(int number);
  void setBaudRate(int baud);

  // The device of the port number as it is named now, at the baud rate, 8N1.
  PortTarget target() const;
  // Closes an open port first, then opens the target's device exclusively and purges both
  // buffers. On failure nothing is left open.
  bool open(const PortTarget& target);
  bool open() { return open(target()); }
  // Closes the port, if open; received bytes not yet delivered are dropped.
  void close();
  bool isOpen() const override { return m_device.isOpen(); }

  // Purges the input buffer, then writes and blocks until the bytes have left the output
  // buffer. False with the port closed (nothing sent) and on a failed write; true at once for
  // empty data on an open port.
  bool send(std::span<const std::uint8_t> bytes) override;

  // One call per received byte, in arrival order.
  void onByteReceived(std::function<void(std::uint8_t)> handler) override;
  // The open device has failed and closed itself (unplugged, peer gone); never for close().
  void onDeviceFailed(std::function<void()> handler) override;
  // Each open that succeeded, with its target (a traffic log takes its baud rate).
  void onOpened(std::function<void(const PortTarget&)> handler) { m_opened = std::move(handler); }

  // 1000 ms plus 1000 ms per byte.
  static std::chrono::milliseconds writeTimeout(std::size_t byteCount);

 private:
  void deliver(std::span<const std::uint8_t> bytes);

  platform::SerialDevice& m_device;
  const platform::PortNames& m_ports;
  int m_portNumber = 1;
  int m_baudRate = 9600;
  std::function<void(std::uint8_t)> m_byteReceived;
  std::function<void()> m_deviceFailed;
  std::function<void(const PortTarget&)> m_opened;
};

}  // namespace orven::session
