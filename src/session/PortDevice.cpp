/*
 * Puts a local and a network device behind one interface. open() picks one by the path, and
 * writes, purges and lastOpenFailure() then follow that choice, even when the open failed.
 */
#include "session/PortDevice.h"

#include "session/NetworkUrl.h"

namespace orven::session {

PortDevice::PortDevice(platform::SerialDevice& serial, platform::SerialDevice& network)
    : m_serial(serial), m_network(network), m_active(&serial) {}

bool PortDevice::open(std::string_view path, const platform::LineSettings& settings) {
  close();
  m_active = isNetworkPort(path) ? &m_network : &m_serial;
  return m_active->open(path, settings);
}

void PortDevice::close() {
  m_serial.close();
  m_network.close();
}

// Both devices get the handler, so switching between them needs no new registration.
void PortDevice::onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) {
  m_serial.onBytesReceived(handler);
  m_network.onBytesReceived(std::move(handler));
}

void PortDevice::onFailed(std::function<void()> handler) {
  m_serial.onFailed(handler);
  m_network.onFailed(std::move(handler));
}

}  // namespace orven::session
