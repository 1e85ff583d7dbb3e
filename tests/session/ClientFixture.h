#pragma once
// A MeterClient on a serial channel over the fake serial device, with the scripted meter
// answering, all in virtual time; for the client's tests and the operations' above it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "fake/FakeCommandLine.h"
#include "session/MeterClient.h"
#include "session/SerialChannel.h"
#include "support/ScriptedMeter.h"

namespace orven::session {

class ClientTest : public ::testing::Test {
 protected:
  ClientTest() {
    ports.setDevicePath(1, "/dev/ttyUSB0");
    channel.setPortNumber(1);
    EXPECT_TRUE(channel.open());
  }

  // The requests of `function` (0x03 read, 0x06 write) sent so far.
  int requestsOf(std::uint8_t function) const {
    int n = 0;
    for (const auto& w : serial.writes()) {
      n += w.size() == 8 && w[1] == function;
    }
    return n;
  }

  fake::FakeEventLoop loop;
  fake::FakeSerialDevice serial{
      loop, platform::ControlLayout{.name = "serial", .kind = platform::ControlKind::SerialPort}};
  fake::FakePortNames ports;
  fake::FakeCommandLoop commandLoop{loop};
  fake::FakeSettingsStore settings;
  SerialChannel channel{serial, ports};
  MeterClient client{channel, commandLoop, loop, {std::chrono::milliseconds(1000), 2}};
  test::ScriptedMeter meter{loop, serial};
};

}  // namespace orven::session
