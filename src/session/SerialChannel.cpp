#include "session/SerialChannel.h"

#include <utility>

#include "text/Conversions.h"

namespace orven::session {

std::string openFailureText(std::string_view device, const platform::OpenFailure& failure) {
  return "cannot open " + std::string(device) + ": " +
         (failure.reason.empty() ? "the device could not be opened" : failure.reason);
}

std::string unmappedPortText(int portNumber) {
  return "COM" + text::integerToText(portNumber) + ": no device is mapped to it";
}

SerialChannel::SerialChannel(platform::SerialDevice& device, const platform::PortNames& ports)
    : m_device(device), m_ports(ports) {
  m_device.onBytesReceived([this](std::span<const std::uint8_t> bytes) { deliver(bytes); });
  m_device.onFailed([this] {
    if (m_deviceFailed) {
      m_deviceFailed();
    }
  });
}

void SerialChannel::setPortNumber(int number) {
  m_portNumber = number < 1 ? 1 : number;
}

void SerialChannel::setBaudRate(int baud) {
  m_baudRate = baud < 0 ? 0 : baud;
}

PortTarget SerialChannel::target() const {
  PortTarget target;
  target.portNumber = m_portNumber;
  target.path = m_ports.devicePath(m_portNumber);
  target.settings.baudRate = m_baudRate;
  return target;
}

bool SerialChannel::open(const PortTarget& target) {
  close();
  // A port whose mapping names no device is not opened.
  if (target.path.empty() || !m_device.open(target.path, target.settings)) {
    m_device.close();
    return false;
  }
  m_device.purge();
  if (m_opened) {
    m_opened(target);
  }
  return true;
}

void SerialChannel::close() {
  m_device.close();
}

bool SerialChannel::send(std::span<const std::uint8_t> bytes) {
  if (!m_device.isOpen()) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  // Input that waits belongs to an earlier exchange. The output is left alone: the previous
  // send returned once its bytes had drained, and a pseudo-terminal, which reports them drained
  // before its peer has read them, would lose them to an output purge.
  m_device.purgeInput();
  return m_device.write(bytes, writeTimeout(bytes.size()));
}

void SerialChannel::onByteReceived(std::function<void(std::uint8_t)> handler) {
  m_byteReceived = std::move(handler);
}

void SerialChannel::onDeviceFailed(std::function<void()> handler) {
  m_deviceFailed = std::move(handler);
}

std::chrono::milliseconds SerialChannel::writeTimeout(std::size_t byteCount) {
  return std::chrono::milliseconds(1000) +
         std::chrono::milliseconds(1000) * static_cast<std::int64_t>(byteCount);
}

void SerialChannel::deliver(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    // A handler may close the port; the rest of the chunk is then undelivered and dropped.
    if (!m_device.isOpen()) {
      return;
    }
    if (m_byteReceived) {
      m_byteReceived(b);
    }
  }
}

}  // namespace orven::session
