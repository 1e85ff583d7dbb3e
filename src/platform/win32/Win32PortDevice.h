#pragma once
// The window's and orven-m42-cli.exe's port on Windows: the COM port for a device path, and for a
// network URL (socket://, rfc2217://) the network line over Winsock.

#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/Win32Socket.h"
#include "session/NetworkLine.h"
#include "session/PortDevice.h"

namespace orven::platform::win32 {

class Win32PortDevice final : public SerialDevice {
 public:
  explicit Win32PortDevice(WindowEvents& events)
      : m_serial(events), m_socket(events), m_network(m_socket), m_port(m_serial, m_network) {}
  bool open(std::string_view path, const LineSettings& settings) override {
    return m_port.open(path, settings);
  }
  OpenFailure lastOpenFailure() const override { return m_port.lastOpenFailure(); }
  void close() override { m_port.close(); }
  bool isOpen() const override { return m_port.isOpen(); }
  void purge() override { m_port.purge(); }
  void purgeInput() override { m_port.purgeInput(); }
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
    return m_port.write(bytes, timeout);
  }
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_port.onBytesReceived(std::move(handler));
  }
  void onFailed(std::function<void()> handler) override { m_port.onFailed(std::move(handler)); }

 private:
  Win32SerialDevice m_serial;
  Win32Socket m_socket;
  session::NetworkLine m_network;
  session::PortDevice m_port;
};

}  // namespace orven::platform::win32
