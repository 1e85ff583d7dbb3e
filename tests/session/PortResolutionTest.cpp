// Port resolution, shared by the window and the command-line tool: each way a port is named,
// and each reason it names no device, with the sentence the tool says for it.

#include "session/PortResolution.h"

#include <gtest/gtest.h>

#include <string>

#include "fake/FakeStores.h"

namespace orven::session {
namespace {

class PortResolutionTest : public ::testing::Test {
 protected:
  PortResolutionTest() {
    ports.setDevicePath(3, "/dev/ttyUSB2");
    ports.setDevicePath(7, "");
  }
  fake::FakePortNames ports;
  fake::FakeSettingsStore settings;
};

TEST_F(PortResolutionTest, NamesTheDeviceOfEachWayAPortIsGiven) {
  settings.set("Software\\ORVEN_G7", "Modbus_com", "2");  // index 2: COM3
  const struct {
    std::optional<std::string> port;
    int portNumber;
    const char* path;
    const char* name;
  } cases[] = {
      {"3", 3, "/dev/ttyUSB2", "COM3"},
      {"COM3", 3, "/dev/ttyUSB2", "COM3"},
      {"com03", 3, "/dev/ttyUSB2", "COM3"},
      {std::nullopt, 3, "/dev/ttyUSB2", "COM3"},
      {"/dev/ttyS1", 0, "/dev/ttyS1", "/dev/ttyS1"},
      {"COM", 0, "COM", "COM"},              // no number: a path
      {"1234567", 0, "1234567", "1234567"},  // too long for a COM number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port.value_or("(stored)"));
    const PortResolution r = resolvePort(c.port, 19200, ports, settings);
    EXPECT_EQ(r.error, PortError::None);
    EXPECT_EQ(r.target.portNumber, c.portNumber);
    EXPECT_EQ(r.target.path, c.path);
    EXPECT_EQ(r.target.settings.baudRate, 19200);
    EXPECT_EQ(r.name, c.name);
  }
}

TEST_F(PortResolutionTest, EachReasonForNoDeviceIsNamedAndSaid) {
  EXPECT_EQ(resolvePort(std::nullopt, 9600, ports, settings).error, PortError::NoneStored);
  EXPECT_EQ(portErrorText(resolvePort(std::nullopt, 9600, ports, settings)),
            "no port given and none stored by the window: use --port");
  EXPECT_EQ(portErrorText(resolvePort("COM0", 9600, ports, settings)), "--port: there is no COM0");
  const PortResolution unmapped = resolvePort("7", 9600, ports, settings);
  EXPECT_EQ(unmapped.error, PortError::Unmapped);
  EXPECT_EQ(portErrorText(unmapped), "COM7: no device is mapped to it");

  ports.failReads("permission denied");
  const PortResolution unreadable = resolvePort("3", 9600, ports, settings);
  EXPECT_EQ(unreadable.error, PortError::MappingUnreadable);
  EXPECT_EQ(portErrorText(unreadable),
            "COM3 was not opened: the settings in fake.conf cannot be read: permission denied");

  settings.failReads("input/output error");
  const PortResolution stored = resolvePort(std::nullopt, 9600, ports, settings);
  EXPECT_EQ(stored.error, PortError::SettingsUnreadable);
  EXPECT_EQ(portErrorText(stored), "the settings in fake.conf cannot be read: input/output error");
}

TEST_F(PortResolutionTest, TheWindowsPortBelowOneIsComOne) {
  const PortResolution r = resolveComPort(0, -5, ports);
  EXPECT_EQ(r.target.portNumber, 1);
  EXPECT_EQ(r.target.path, "COM1");
  EXPECT_EQ(r.target.settings.baudRate, 0);
  EXPECT_EQ(r.error, PortError::None);
}

}  // namespace
}  // namespace orven::session
