#pragma once
// The command-line tool on the fake platform, with a scripted meter on its serial device.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fake/FakeCommandLine.h"
#include "support/ScriptedMeter.h"
#include "support/TextFiles.h"

namespace orven::test {

class CliTest : public ::testing::Test {
 protected:
  CliTest() { cli.ports.setDevicePath(1, "/dev/ttyUSB0"); }

  // Read-all requests the tool sent, and writes.
  int requestsOf(std::uint8_t function) const {
    int n = 0;
    for (const auto& w : cli.serial.writes()) {
      n += w.size() == 8 && w[1] == function;
    }
    return n;
  }

  fake::FakeCommandLine cli;
  ScriptedMeter meter{cli.loop, cli.serial};
};

}  // namespace orven::test
