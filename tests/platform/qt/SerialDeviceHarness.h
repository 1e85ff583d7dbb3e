#pragma once
// QSerialPort's device in the contract suite (SerialDeviceContractTest.cpp), on a
// pseudo-terminal, its events through the window's EventGate and Qt's event loop.

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/qt/EventGate.h"
#include "platform/qt/QtSerialDevice.h"
#include "support/PseudoTerminal.h"

namespace orven::test {

class QtSerialDeviceHarness : public PseudoTerminalPeer {
 public:
  platform::SerialDevice& device() { return m_device; }
  std::unique_ptr<platform::SerialDevice> makeDevice() {
    return std::make_unique<platform::qt::QtSerialDevice>(m_gate);
  }
  platform::LineSettings refusedSettings() const { return {.dataBits = 9}; }
  std::string refusedReason() const { return "the device refused 9600 baud, 9N1"; }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, int(limit.count()));
  }
  void runFor(std::chrono::milliseconds duration) { QTest::qWait(int(duration.count())); }
  // As an event of the core: bytes arriving meanwhile are read by QSerialPort but not delivered.
  void insideAHandler(const std::function<void()>& body) { m_gate.raise(&m_context, body); }
  // Qt may read while a handler runs (a wait of its own inside it): let QSerialPort take them.
  bool inputTaken() {
    return pty().inputArrives() &&
           QTest::qWaitFor([&] { return pty().waitingInput() == 0; }, 10'000);
  }
  bool reopen() {
    renewPeer();
    return m_device.open(path(), {});
  }

 private:
  platform::qt::EventGate m_gate;
  QObject m_context;
  platform::qt::QtSerialDevice m_device{m_gate};
};

using SerialDeviceHarnesses = ::testing::Types<QtSerialDeviceHarness>;

}  // namespace orven::test
