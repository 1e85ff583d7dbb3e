#pragma once
// The window's and orven-m42-cli.exe's port on Windows: the COM port for a device path, and for a
// network URL (socket://, rfc2217://) the network line over Winsock.

#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/Win32Socket.h"
#include "session/NetworkLine.h"
#include "session/PortDevice.h"

namespace orven::platform::win32 {

class Win32PortDevice {
 public:
  explicit Win32PortDevice(WindowEvents& events)
      : m_serial(events), m_socket(events), m_network(m_socket), m_port(m_serial, m_network) {}
  // The port as one serial device: the local device or the network line, as its path names.
  SerialDevice& device() { return m_port; }

 private:
  Win32SerialDevice m_serial;
  Win32Socket m_socket;
  session::NetworkLine m_network;
  session::PortDevice m_port;
};

}  // namespace orven::platform::win32
