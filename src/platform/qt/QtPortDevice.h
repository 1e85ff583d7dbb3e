#pragma once
// The window's serial port on Linux: QSerialPort for a device path, and for a network URL
// (socket://, rfc2217://) the POSIX socket of the command-line tool, watched by a
// QSocketNotifier, so both programs share one socket code.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <map>

#include "platform/posix/PosixSocket.h"
#include "platform/qt/EventGate.h"
#include "platform/qt/QtSerialDevice.h"
#include "session/NetworkLine.h"
#include "session/PortDevice.h"

namespace orven::platform::qt {

// Socket events on the Qt event loop, each through the window's gate.
class QtSocketEvents final : public posix::SocketEvents {
 public:
  explicit QtSocketEvents(EventGate& gate) : m_gate(gate) {}
  ~QtSocketEvents() override;
  void watch(int fd, std::function<void()> ready) override;
  void unwatch(int fd) override;
  void post(const void* owner, std::function<void()> event) override;
  void drop(const void* owner) override { ++m_generation[owner]; }

 private:
  EventGate& m_gate;
  QObject m_context;
  std::map<int, QPointer<QSocketNotifier>> m_notifiers;
  std::map<const void*, unsigned> m_generation;
};

class QtPortDevice {
 public:
  explicit QtPortDevice(EventGate& gate);
  // The port as one serial device: the local device or the network line, as its path names.
  SerialDevice& device() { return m_port; }

 private:
  QtSerialDevice m_serial;
  QtSocketEvents m_events;
  posix::PosixSocket m_socket;
  session::NetworkLine m_network;
  session::PortDevice m_port;
};

}  // namespace orven::platform::qt
