// COM port numbers mapped in the [Ports] group of a settings file, as the window names them
// (the mapping, then the paths QSerialPort can take), opened through the serial channel on the
// window's serial device: a mapping names its device or none, never another one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/posix/LinuxPortNames.h"
#include "platform/qt/EventGate.h"
#include "platform/qt/QtSerialDevice.h"
#include "platform/qt/Utf8PortNames.h"
#include "session/SerialChannel.h"

namespace orven::platform::qt::test {
namespace {

class PortNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  void writeSettings(const QByteArray& content) {
    QFile out(settingsFile());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
  }
  QString settingsFile() const { return folder.path() + QStringLiteral("/ORVEN_G7.conf"); }
  QByteArray path(const char* name) const { return QFile::encodeName(folder.path()) + name; }

  QTemporaryDir folder;
  EventGate gate;
  QtSerialDevice device{gate};
  posix::LinuxPortNames mapping{QFile::encodeName(settingsFile()).toStdString()};
  Utf8PortNames ports{mapping};
  session::SerialChannel channel{device, ports};
};

TEST_F(PortNamesTest, AMappingToNoSerialDeviceFailsToConnect) {
  QFile regular(path("/regular").constData());
  ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
  regular.write("not a device");
  regular.close();
  const struct {
    QByteArray value;
    std::string path;  // what COM2 names
  } cases[] = {
      {"", ""},
      {"\"\"", ""},
      {"@ByteArray(/dev/ttyUSB1)", ""},
      {path("/missing"), path("/missing").toStdString()},
      {path("/regular"), path("/regular").toStdString()},
      {path(""), path("").toStdString()},
      {"/dev/null", "/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    writeSettings("[Ports]\nCOM2=" + c.value + "\n");
    EXPECT_EQ(ports.devicePath(2), c.path);
    channel.setPortNumber(2);
    EXPECT_FALSE(channel.open());
    EXPECT_FALSE(channel.isOpen());
  }
  EXPECT_EQ(regular.size(), 12);
}

TEST_F(PortNamesTest, APathThatIsNotUtf8ReachesItsDevice) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  // The serial device takes its path as text: this one is reached through its target.
  const QByteArray link = path("/caf\xE9-meter");
  ASSERT_EQ(::symlink(slave.c_str(), link.constData()), 0);
  writeSettings("[Ports]\nCOM5=" + link + "\nCOM6=" + path("/gone-\xE9") + "\n");
  EXPECT_EQ(ports.devicePath(5), slave);
  channel.setPortNumber(5);
  EXPECT_TRUE(channel.open());
  channel.close();
  // Neither it nor a target can be named: no device, rather than a path with other bytes.
  EXPECT_EQ(ports.devicePath(6), "");
  ::close(master);
}

}  // namespace
}  // namespace orven::platform::qt::test
