// COM port numbers mapped in the [Ports] group of a settings file: a mapping names its device
// or none, never another one, and a path is given as the bytes written.

#include <gtest/gtest.h>

#include "PosixTestSupport.h"
#include "platform/posix/LinuxPortNames.h"

namespace orven::platform::posix::test {
namespace {

class LinuxPortNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  void writeSettings(const std::string& content) {
    ASSERT_TRUE(writeFile(settingsFile(), content));
  }
  std::string settingsFile() const { return folder.path() + "/ORVEN_G7.conf"; }
  std::string path(const char* name) const { return folder.path() + name; }

  TempFolder folder;
  LinuxPortNames ports{settingsFile()};
};

TEST_F(LinuxPortNamesTest, TakeTheMappingFromThePortsGroup) {
  writeSettings("[Ports]\nCOM3=/tmp/meter-link\n");
  EXPECT_EQ(ports.devicePath(3), "/tmp/meter-link");
  // No mapping falls back to the device names; COM 200 has no device.
  EXPECT_EQ(ports.devicePath(200), "/dev/ttyUSB199");
  const std::string com4 = ports.devicePath(4);
  EXPECT_TRUE(com4 == "/dev/ttyUSB3" || com4 == "/dev/ttyACM3" || com4 == "/dev/ttyS3") << com4;
}

TEST_F(LinuxPortNamesTest, ListTheNumbersMappedToADevice) {
  EXPECT_TRUE(ports.mappedPorts().empty());
  writeSettings(
      "[General]\nCOM1=/dev/general\n[Ports]\nCOM12=/dev/pts/3\nCOM2=\nCOM3=/tmp/link\n"
      "com4=/dev/lower\nCOM256=/dev/last\nCOM257=/dev/beyond\n");
  const std::vector<MappedPort> mapped = ports.mappedPorts();
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[0].comNumber, 3);
  EXPECT_EQ(mapped[0].path, "/tmp/link");
  EXPECT_EQ(mapped[1].comNumber, 12);
  EXPECT_EQ(mapped[1].path, "/dev/pts/3");
  EXPECT_EQ(mapped[2].comNumber, 256);
}

// (A file that is there but cannot be read names no device: see UnreadableFileTest.)
TEST_F(LinuxPortNamesTest, NoFileFallsBackToTheDeviceNames) {
  EXPECT_EQ(ports.devicePath(200), "/dev/ttyUSB199");
  EXPECT_FALSE(ports.lastFailure());
}

TEST_F(LinuxPortNamesTest, AMappingNamesItsPathOrNone) {
  ASSERT_TRUE(writeFile(path("/regular"), "not a device"));
  const struct {
    std::string value;
    std::string path;  // what COM2 names
  } cases[] = {
      {"", ""},
      {"\"\"", ""},
      {"@ByteArray(/dev/ttyUSB1)", ""},
      {path("/missing"), path("/missing")},
      {path("/regular"), path("/regular")},
      {path(""), path("")},
      {"/dev/null", "/dev/null"},
      // The system opens any bytes; a path that is not UTF-8 stays as written, existing or not.
      {path("/caf\xE9-meter"), path("/caf\xE9-meter")},
      {path("/gone-\xE9"), path("/gone-\xE9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    writeSettings("[Ports]\nCOM2=" + c.value + "\n");
    EXPECT_EQ(ports.devicePath(2), c.path);
  }
  EXPECT_EQ(fileContent(path("/regular")), "not a device");
}

}  // namespace
}  // namespace orven::platform::posix::test
