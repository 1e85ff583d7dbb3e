#pragma once
// The termios serial device in the contract suite (SerialDeviceContractTest.cpp), on a
// pseudo-terminal, its events from a PollLoop.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/posix/PollLoop.h"
#include "platform/posix/PosixSerialDevice.h"
#include "support/PseudoTerminal.h"

namespace orven::test {

class PosixSerialDeviceHarness : public PseudoTerminalPeer {
 public:
  platform::SerialDevice& device() { return m_device; }
  std::unique_ptr<platform::SerialDevice> makeDevice() {
    return std::make_unique<platform::posix::PosixSerialDevice>(m_loop);
  }
  platform::LineSettings refusedSettings() const { return {.dataBits = 9}; }
  std::string refusedReason() const { return "cannot do 9600 baud, 9N1"; }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return m_loop.runUntil(done, m_loop.now() + limit);
  }
  void runFor(std::chrono::milliseconds duration) {
    m_loop.runUntil([] { return false; }, m_loop.now() + duration);
  }
  // An event of the loop: the device reads only when the loop runs, not meanwhile.
  void insideAHandler(const std::function<void()>& body) {
    bool ran = false;
    m_loop.post(this, [&] {
      ran = true;
      body();
    });
    m_loop.runUntil([&] { return ran; }, m_loop.now() + std::chrono::seconds(10));
  }
  // The device reads no bytes while a handler runs: they wait in the driver.
  bool inputTaken() { return pty().inputArrives(); }
  bool reopen() {
    renewPeer();
    return m_device.open(path(), {});
  }

 private:
  platform::posix::PollLoop m_loop;
  platform::posix::PosixSerialDevice m_device{m_loop};
};

using SerialDeviceHarnesses = ::testing::Types<PosixSerialDeviceHarness>;

}  // namespace orven::test
