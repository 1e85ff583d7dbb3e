// The scan operation: every port, baud rate and address in order, what is found told as it is
// found, a callback that ends the search, a port that does not open, and an interrupt.

#include "session/Scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/ClientFixture.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;

class ScanTest : public ClientTest {
 protected:
  ScanTest() {
    meter.baud = 19200;
    meter.address = 5;
    hooks.probing = [this](const ScanPort&, int, int) { ++probes; };
    hooks.openFailed = [this](const ScanPort& port) { failedToOpen.push_back(port.name); };
    hooks.found = [this](const ScanPort& port, int baud, int id) {
      found.push_back(port.name + "@" + std::to_string(baud) + "#" + std::to_string(id));
      return keepGoing;
    };
  }

  static ScanPort port(const std::string& name, const std::string& path) {
    ScanPort p;
    p.name = name;
    p.target.path = path;
    return p;
  }

  ScanResult scan(std::vector<ScanPort> ports, bool stopAtOpenFailure = false) {
    return scanMeters(channel, client, commandLoop, std::move(ports),
                      {{9600, 19200}, {4, 5, 6}, 50ms, stopAtOpenFailure}, hooks);
  }

  ScanHooks hooks;
  int probes = 0;
  std::vector<std::string> failedToOpen;
  std::vector<std::string> found;
  bool keepGoing = true;
};

TEST_F(ScanTest, AsksEveryAddressAtEveryBaudRateOfEveryPort) {
  const ScanResult result = scan({port("COM1", "/dev/ttyUSB0"), port("COM2", "/dev/ttyUSB1")});
  EXPECT_EQ(result.end, ScanEnd::Done);
  EXPECT_EQ(result.found, 2);
  EXPECT_EQ(found, (std::vector<std::string>{"COM1@19200#5", "COM2@19200#5"}));
  EXPECT_EQ(probes, 12);
  EXPECT_EQ(requestsOf(0x03), 12);  // each address asked once
  EXPECT_FALSE(channel.isOpen());
}

TEST_F(ScanTest, TheCallbackEndsTheSearch) {
  keepGoing = false;
  const ScanResult result = scan({port("COM1", "/dev/ttyUSB0"), port("COM2", "/dev/ttyUSB1")});
  EXPECT_EQ(result.end, ScanEnd::Stopped);
  EXPECT_EQ(found, std::vector<std::string>{"COM1@19200#5"});
  EXPECT_EQ(probes, 5);
  EXPECT_FALSE(channel.isOpen());
}

TEST_F(ScanTest, APortThatDoesNotOpenIsSkippedOrEndsTheSearch) {
  const ScanResult skipped = scan({port("COM9", ""), port("COM1", "/dev/ttyUSB0")});
  EXPECT_EQ(skipped.end, ScanEnd::Done);
  EXPECT_EQ(failedToOpen, std::vector<std::string>{"COM9"});  // once, not per baud rate
  EXPECT_EQ(skipped.found, 1);

  found.clear();
  const ScanResult ended = scan({port("COM9", ""), port("COM1", "/dev/ttyUSB0")}, true);
  EXPECT_EQ(ended.end, ScanEnd::OpenFailed);
  EXPECT_TRUE(found.empty());
}

TEST_F(ScanTest, AnInterruptEndsTheSearchWithWhatWasFound) {
  commandLoop.interruptAt(loop.now() + 1ms);
  const ScanResult result = scan({port("COM1", "/dev/ttyUSB0")});
  EXPECT_EQ(result.end, ScanEnd::Interrupted);
  EXPECT_EQ(probes, 1);
  EXPECT_FALSE(channel.isOpen());
}

}  // namespace
}  // namespace orven::session
