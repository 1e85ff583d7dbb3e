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

class QtPortDevice final : public SerialDevice {
 public:
  explicit QtPortDevice(EventGate& gate);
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
  QtSerialDevice m_serial;
  QtSocketEvents m_events;
  posix::PosixSocket m_socket;
  session::NetworkLine m_network;
  session::PortDevice m_port;
};

}  // namespace orven::platform::qt
