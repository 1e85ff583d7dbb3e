// The serial device on pseudo-terminals made by the tests. The master side plays the meter;
// a second descriptor of the slave side, never read, shows how much input waits there.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "platform/posix/LinuxPortNames.h"
#include "platform/posix/PosixSerialDevice.h"
#include "platform/posix/PosixTestSupport.h"
#include "platform/qt/QtSerialDevice.h"
#include "session/SerialChannel.h"

namespace orven::platform::qt::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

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
using std::chrono::milliseconds;

constexpr milliseconds kWriteTimeout{2000};
constexpr int kWaitMs = 3000;

class PseudoTerminal {
 public:
  PseudoTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
      return;
    }
    m_slavePath = ::ptsname(m_master);
    termios raw{};
    ::tcgetattr(m_master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_master, TCSANOW, &raw);
    m_probe = ::open(m_slavePath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    closeMaster();
    if (m_probe >= 0) {
      ::close(m_probe);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool isValid() const { return m_master >= 0 && m_probe >= 0; }
  const std::string& slavePath() const { return m_slavePath; }

  // The meter sends.
  bool send(const Bytes& bytes) {
    return ::write(m_master, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  }
  // What the meter received, waiting up to `timeoutMs` for `count` bytes.
  Bytes receive(std::size_t count, int timeoutMs = kWaitMs) {
    Bytes got;
    pollfd fd{m_master, POLLIN, 0};
    while (got.size() < count && ::poll(&fd, 1, timeoutMs) == 1) {
      std::uint8_t buffer[256];
      const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) {
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  // Bytes waiting in the slave's input queue, not yet read by the device.
  int waitingInput() const {
    int count = -1;
    ::ioctl(m_probe, FIONREAD, &count);
    return count;
  }
  // Blocks until input waits at the slave side (without handling any event).
  bool inputArrives() const {
    pollfd fd{m_probe, POLLIN, 0};
    return ::poll(&fd, 1, kWaitMs) == 1;
  }
  void closeMaster() {
    if (m_master >= 0) {
      ::close(m_master);
      m_master = -1;
    }
  }

 private:
  int m_master = -1;
  int m_probe = -1;
  std::string m_slavePath;
};

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.isValid());
    ASSERT_TRUE(folder.isValid());
    link = folder.path().toStdString() + "/meter";
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), link.c_str()), 0);
    device.onBytesReceived([this](std::span<const std::uint8_t> bytes) {
      received.insert(received.end(), bytes.begin(), bytes.end());
    });
  }
  bool receivedCount(std::size_t count) {
    return QTest::qWaitFor([&] { return received.size() >= count; }, kWaitMs);
  }
  // Runs `body` as if inside a handler of the core: bytes arriving meanwhile are read by
  // QSerialPort but not delivered.
  void insideAHandler(const std::function<void()>& body) { gate.raise(&context, body); }

  PseudoTerminal pty;
  QTemporaryDir folder;
  std::string link;
  EventGate gate;
  QObject context;
  QtSerialDevice device{gate};
  Bytes received;
};

TEST_F(SerialDeviceTest, OpensThroughAMappedPathAndCarriesBytesBothWays) {
  QFile conf(folder.path() + "/ORVEN_G7.conf");
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write(QByteArray("[Ports]\nCOM7=") + QByteArray::fromStdString(link) + "\n");
  conf.close();
  const posix::LinuxPortNames ports(QFile::encodeName(conf.fileName()).toStdString());
  ASSERT_EQ(ports.devicePath(7), link);
  ASSERT_TRUE(device.open(ports.devicePath(7), LineSettings{.baudRate = 14400}));
  EXPECT_TRUE(device.isOpen());
  EXPECT_TRUE(device.write(Bytes{0x01, 0x03, 0x00, 0x00}, kWriteTimeout));
  EXPECT_EQ(pty.receive(4), (Bytes{0x01, 0x03, 0x00, 0x00}));
  EXPECT_TRUE(device.write(Bytes{}, kWriteTimeout));
  // Every byte value, in order, whatever the chunks.
  Bytes all(256);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = std::uint8_t(i);
  }
  ASSERT_TRUE(pty.send(Bytes(all.begin(), all.begin() + 89)));
  ASSERT_TRUE(pty.send(Bytes(all.begin() + 89, all.end())));
  ASSERT_TRUE(receivedCount(all.size()));
  EXPECT_EQ(received, all);
}

TEST_F(SerialDeviceTest, ASecondOpenOfTheSameDeviceFails) {
  ASSERT_TRUE(device.open(link, {}));
  QtSerialDevice second(gate);
  EXPECT_FALSE(second.open(link, {}));
  EXPECT_FALSE(second.open(pty.slavePath(), {}));
  EXPECT_FALSE(second.isOpen());
  device.close();
  EXPECT_TRUE(second.open(pty.slavePath(), {}));
}

TEST_F(SerialDeviceTest, AMissingDeviceDoesNotOpen) {
  EXPECT_FALSE(device.open(folder.path().toStdString() + "/none", {}));
  EXPECT_FALSE(device.isOpen());
  EXPECT_FALSE(device.write(Bytes{1}, kWriteTimeout));
  EXPECT_EQ(device.lastOpenFailure().cause, OpenFailure::Cause::Missing);
  EXPECT_EQ(device.lastOpenFailure().reason, "no such device");
}

// QSerialPort calls a denied open and a device held by another program both a permission
// error; the device tells them apart, in the words of the command-line tool.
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

TEST_F(SerialDeviceTest, ADeviceHeldByAnotherProgramIsBusyAndNamesTheHolder) {
  ASSERT_TRUE(device.open(link, {}));
  // This test's process holds the device (the first device and the pseudo-terminal's probe).
  std::string name = posix::test::fileContent("/proc/self/comm");
  name = name.substr(0, name.find('\n'));
  const std::string holder = "in use by " + name + " (pid " + std::to_string(::getpid()) + ")";
  QtSerialDevice second(gate);
  // Through the same path QSerialPort's lock file keeps it out, through another the
  // exclusive lock (or, for a user, TIOCEXCL).
  for (const std::string& path : {link, pty.slavePath()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(second.open(path, {}));
    EXPECT_EQ(second.lastOpenFailure().cause, OpenFailure::Cause::Busy);
    EXPECT_EQ(second.lastOpenFailure().reason, holder);
  }
  device.close();
  EXPECT_TRUE(second.open(pty.slavePath(), {}));
  EXPECT_EQ(second.lastOpenFailure().cause, OpenFailure::Cause::Unknown);
}

TEST_F(SerialDeviceTest, PurgeDropsInputThatWaitsInTheDriver) {
  ASSERT_TRUE(device.open(link, {}));
  for (const auto purge : {&QtSerialDevice::purge, &QtSerialDevice::purgeInput}) {
    received.clear();
    ASSERT_TRUE(pty.send(Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(pty.inputArrives());
    (device.*purge)();
    EXPECT_EQ(pty.waitingInput(), 0);
    ASSERT_TRUE(device.write(Bytes{'?'}, kWriteTimeout));
    ASSERT_TRUE(pty.send(Bytes{'n', 'e', 'w'}));
    ASSERT_TRUE(receivedCount(3));
    EXPECT_EQ(received, (Bytes{'n', 'e', 'w'}));
  }
}

// Every port number names the test's pseudo-terminal.
class ThePseudoTerminal final : public PortNames {
 public:
  explicit ThePseudoTerminal(std::string path) : m_path(std::move(path)) {}
  std::string devicePath(int) const override { return m_path; }

 private:
  std::string m_path;
};

TEST_F(SerialDeviceTest, CommandsSentBackToBackReachThePeerWhole) {
  const ThePseudoTerminal ports(link);
  session::SerialChannel channel(device, ports);
  ASSERT_TRUE(channel.open());
  // The peer reads nothing until the end, and a backlog fills its side of the pseudo-terminal:
  // what is sent after it stays queued on the way, where an output purge reaches it, as bytes
  // still going out on a real line do. Then the password command and the read-all request,
  // back to back: no send may discard what an earlier one sent.
  const Bytes backlog(8192, 0x55);
  const Bytes password{'p', 'w', 'd', '=', '0', '0', '0', '0'};
  const Bytes readAll{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15};
  Bytes all;
  for (const Bytes* sent : {&backlog, &password, &readAll}) {
    ASSERT_TRUE(channel.send(*sent));
    all.insert(all.end(), sent->begin(), sent->end());
  }
  EXPECT_EQ(pty.receive(all.size()), all);
}

// Bytes read during a handler wait for it to return; either purge and close() drop them.
enum class Dropper { Purge, PurgeInput, Close };

class UndeliveredBytesTest : public SerialDeviceTest,
                             public ::testing::WithParamInterface<Dropper> {};

TEST_P(UndeliveredBytesTest, AreDroppedByPurgeAndByClose) {
  ASSERT_TRUE(device.open(link, {}));
  insideAHandler([&] {
    ASSERT_TRUE(pty.send(Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(pty.inputArrives());
    // Let QSerialPort read them, as Qt may do while a handler runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pty.waitingInput() == 0; }, kWaitMs));
    EXPECT_TRUE(received.empty()) << "delivered inside a handler";
    switch (GetParam()) {
      case Dropper::Purge:
        device.purge();
        break;
      case Dropper::PurgeInput:
        device.purgeInput();
        break;
      case Dropper::Close:
        device.close();
        ASSERT_TRUE(device.open(link, {}));
        break;
    }
  });
  ASSERT_TRUE(pty.send(Bytes{'n', 'e', 'w'}));
  ASSERT_TRUE(receivedCount(3));
  EXPECT_EQ(received, (Bytes{'n', 'e', 'w'}));
}

INSTANTIATE_TEST_SUITE_P(PurgeOrClose, UndeliveredBytesTest,
                         ::testing::Values(Dropper::Purge, Dropper::PurgeInput, Dropper::Close),
                         [](const auto& info) {
                           switch (info.param) {
                             case Dropper::Purge:
                               return "Purge";
                             case Dropper::PurgeInput:
                               return "PurgeInput";
                             case Dropper::Close:
                               break;
                           }
                           return "Close";
                         });

TEST_F(SerialDeviceTest, BytesArrivingDuringAWriteComeAfterIt) {
  ASSERT_TRUE(device.open(link, {}));
  ASSERT_TRUE(pty.send(Bytes{'a'}));
  ASSERT_TRUE(pty.inputArrives());
  // QSerialPort reads while it waits for the write to finish; the bytes must not be handed to
  // the core from inside write().
  EXPECT_TRUE(device.write(Bytes{'q'}, kWriteTimeout));
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(receivedCount(1));
  EXPECT_EQ(received, (Bytes{'a'}));
}

TEST_F(SerialDeviceTest, WriteFailsOnceClosed) {
  ASSERT_TRUE(device.open(link, {}));
  device.close();
  EXPECT_FALSE(device.isOpen());
  EXPECT_FALSE(device.write(Bytes{1, 2}, kWriteTimeout));
  EXPECT_TRUE(pty.receive(1, 50).empty());
}

TEST_F(SerialDeviceTest, AVanishedPeerClosesTheDeviceWithoutSpinningAndItReopensLater) {
  int failures = 0;
  device.onFailed([&] {
    EXPECT_FALSE(device.isOpen());
    ++failures;
  });
  ASSERT_TRUE(device.open(link, {}));
  pty.closeMaster();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !device.isOpen(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, kWaitMs));
  // Let the event loop idle for a while: a device left open on its error would keep it busy.
  QElapsedTimer wall;
  wall.start();
  const double cpuBefore = processCpuSeconds();
  QEventLoop loop;
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
  const double cpu = processCpuSeconds() - cpuBefore;
  EXPECT_LT(cpu, 0.5 * double(wall.elapsed()) / 1000.0);
  EXPECT_FALSE(device.write(Bytes{1}, kWriteTimeout));
  EXPECT_EQ(failures, 1);

  // The device comes back (another pseudo-terminal behind the same name).
  PseudoTerminal again;
  ASSERT_TRUE(again.isValid());
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(again.slavePath().c_str(), link.c_str()), 0);
  ASSERT_TRUE(device.open(link, {}));
  ASSERT_TRUE(again.send(Bytes{7}));
  ASSERT_TRUE(receivedCount(1));
  EXPECT_EQ(received, (Bytes{7}));
  device.close();
  QTest::qWait(50);
  EXPECT_EQ(failures, 1);  // closing is no failure
}

TEST_F(SerialDeviceTest, APeerThatVanishesDuringAWriteFailsTheDeviceAfterTheHandler) {
  int failures = 0;
  device.onFailed([&] { ++failures; });
  ASSERT_TRUE(device.open(link, {}));
  pty.closeMaster();
  insideAHandler([&] {
    EXPECT_FALSE(device.write(Bytes{1, 2, 3}, kWriteTimeout));
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(failures, 0) << "raised inside a handler";
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, kWaitMs));
  QTest::qWait(50);
  EXPECT_EQ(failures, 1);
}

}  // namespace
}  // namespace orven::platform::qt::test
