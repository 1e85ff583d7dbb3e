// What only QSerialPort's device does, on pseudo-terminals made by the tests: it opens a path
// the window's COM port mapping gives, and tells a denied open from a busy one, which
// QSerialPort calls alike. What every serial device does is in ../SerialDeviceContractTest.cpp.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/posix/LinuxPortNames.h"
#include "platform/posix/PosixSerialDevice.h"
#include "platform/posix/PosixTestSupport.h"
#include "platform/qt/QtSerialDevice.h"
#include "support/PseudoTerminal.h"

namespace orven::platform::qt::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr milliseconds kWriteTimeout{2000};

// The names of a file's owner and group, as the denied open gives them.
std::string ownerOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  const passwd* user = ::getpwuid(info.st_uid);
  return user != nullptr ? user->pw_name : std::to_string(info.st_uid);
}
std::string groupOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  const group* owners = ::getgrgid(info.st_gid);
  return owners != nullptr ? owners->gr_name : std::to_string(info.st_gid);
}

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer.isValid()); }

  orven::test::PseudoTerminalPeer peer;
  orven::test::PseudoTerminal& pty = peer.pty();
  const std::string& link = peer.path();
  EventGate gate;
  QtSerialDevice device{gate};
};

TEST_F(SerialDeviceTest, OpensThroughAMappedPath) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile conf(folder.path() + "/ORVEN_G7.conf");
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write(QByteArray("[Ports]\nCOM7=") + QByteArray::fromStdString(link) + "\n");
  conf.close();
  const posix::LinuxPortNames ports(QFile::encodeName(conf.fileName()).toStdString());
  ASSERT_EQ(ports.devicePath(7), link);
  ASSERT_TRUE(device.open(ports.devicePath(7), LineSettings{.baudRate = 14400}));
  EXPECT_TRUE(device.write(Bytes{0x01, 0x03, 0x00, 0x00}, kWriteTimeout));
  EXPECT_EQ(pty.receive(4), (Bytes{0x01, 0x03, 0x00, 0x00}));
}

// QSerialPort calls a denied open and a device held by another program both a permission
// error; the device tells them apart, in the words of the command-line tool (the busy one in
// the contract suite).
TEST_F(SerialDeviceTest, ADeviceTheUserMayNotOpenIsPermissionDeniedNamingItsGroup) {
  ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
  {
    // As root too: this thread gives up the capabilities that override file permissions.
    const posix::test::WithoutFileOverride asAUser;
    EXPECT_FALSE(device.open(link, {}));
  }
  ::chmod(pty.slavePath().c_str(), 0620);
  EXPECT_FALSE(device.isOpen());
  EXPECT_EQ(device.lastOpenFailure().cause, OpenFailure::Cause::PermissionDenied);
  // A pseudo-terminal belongs to the group tty, and mode 0 keeps that group out as well.
  EXPECT_EQ(device.lastOpenFailure().reason,
            posix::deniedReason(ownerOf(pty.slavePath()), groupOf(pty.slavePath()), false));
  EXPECT_EQ(device.lastOpenFailure().reason.find("dialout"), std::string::npos);
}

}  // namespace
}  // namespace orven::platform::qt::test
