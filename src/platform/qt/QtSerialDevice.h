#pragma once
// The serial device on QSerialPort.

#include <QByteArray>
#include <QSerialPort>
#include <functional>

#include "platform/SerialDevice.h"
#include "platform/qt/EventGate.h"

namespace orven::platform::qt {

class QtSerialDevice final : public SerialDevice {
 public:
  explicit QtSerialDevice(EventGate& gate);
  bool open(std::string_view path, const LineSettings& settings) override;
  OpenFailure lastOpenFailure() const override { return m_lastFailure; }
  void close() override;
  bool isOpen() const override { return m_port.isOpen(); }
  void purge() override;
  void purgeInput() override;
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override {
    m_onBytesReceived = std::move(handler);
  }
  void onFailed(std::function<void()> handler) override { m_onFailed = std::move(handler); }

 private:
  bool applySettings(const LineSettings& settings);
  void readAvailable();
  void scheduleDelivery();
  void deliver();
  void failed(QSerialPort::SerialPortError error);
  // Closes the failed device and raises the failed event.
  void closeOnFailure();

  EventGate& m_gate;
  QSerialPort m_port;
  OpenFailure m_lastFailure;
  // Received bytes not yet handed to the core.
  QByteArray m_pending;
  // Counts close() calls (open() closes first): a failed event waiting in the gate is dropped
  // once the core has opened or closed the device again.
  unsigned m_closes = 0;
  std::function<void(std::span<const std::uint8_t>)> m_onBytesReceived;
  std::function<void()> m_onFailed;
};

}  // namespace orven::platform::qt
