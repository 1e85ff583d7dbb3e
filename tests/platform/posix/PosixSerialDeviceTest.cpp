// The termios serial device on pseudo-terminals made by the tests. The master side plays the
// meter; a second descriptor of the slave side, never read, shows how much input waits there.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "PeerLine.h"
#include "PosixTestSupport.h"
#include "platform/posix/PollLoop.h"
#include "platform/posix/PosixSerialDevice.h"

namespace orven::platform {

// Failure messages name the cause.
void PrintTo(OpenFailure::Cause cause, std::ostream* out) {
  switch (cause) {
    case OpenFailure::Cause::Unknown:
      *out << "Unknown";
      return;
    case OpenFailure::Cause::Missing:
      *out << "Missing";
      return;
    case OpenFailure::Cause::PermissionDenied:
      *out << "PermissionDenied";
      return;
    case OpenFailure::Cause::Busy:
      *out << "Busy";
      return;
    case OpenFailure::Cause::Refused:
      *out << "Refused";
      return;
  }
}

}  // namespace orven::platform

namespace orven::platform::posix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Cause = OpenFailure::Cause;
using std::chrono::milliseconds;

constexpr milliseconds kWriteTimeout{2000};
constexpr milliseconds kLongWait{10'000};
constexpr int kWaitMs = 10'000;
// How long to watch for an event that must not come.
constexpr milliseconds kQuiet{100};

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
  int master() const { return m_master; }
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
      std::uint8_t buffer[4096];
      const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) {
        break;
      }
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }
  // What the meter received up to and including `last`.
  Bytes receiveThrough(std::uint8_t last) {
    Bytes got;
    while (got.empty() || got.back() != last) {
      const Bytes next = receive(1);
      if (next.empty()) {
        break;
      }
      got.push_back(next.front());
    }
    return got;
  }
  // Bytes waiting in the slave's input queue, not yet read by the device.
  int waitingInput() const {
    int count = -1;
    ::ioctl(m_probe, FIONREAD, &count);
    return count;
  }
  // Blocks until input waits at the slave side.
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

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "posix-serial-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) {
      m_path = name;
    }
  }
  ~TemporaryFolder() {
    if (!m_path.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(m_path, ignored);
    }
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

std::string processName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

class PosixSerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.isValid());
    ASSERT_FALSE(folder.path().empty());
    link = folder.path() + "/meter";
    ASSERT_EQ(::symlink(pty.slavePath().c_str(), link.c_str()), 0);
    device.onBytesReceived([this](std::span<const std::uint8_t> bytes) {
      received.insert(received.end(), bytes.begin(), bytes.end());
    });
  }
  bool receivedCount(std::size_t count) {
    return loop.runUntil([&] { return received.size() >= count; }, loop.now() + kLongWait);
  }
  // Lets the loop run for a while when an event must not come.
  void stayQuiet() {
    loop.runUntil([] { return false; }, loop.now() + kQuiet);
  }

  PseudoTerminal pty;
  TemporaryFolder folder;
  std::string link;
  PollLoop loop;
  PosixSerialDevice device{loop};
  Bytes received;
};

TEST_F(PosixSerialDeviceTest, CarriesBytesBothWaysInOrder) {
  ASSERT_TRUE(device.open(link, LineSettings{.baudRate = 19200}));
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
  ASSERT_TRUE(receivedCount(89));
  ASSERT_TRUE(pty.send(Bytes(all.begin() + 89, all.end())));
  ASSERT_TRUE(receivedCount(all.size()));
  EXPECT_EQ(received, all);
}

TEST_F(PosixSerialDeviceTest, WriteReachesThePeerWholeThroughAFullBuffer) {
  ASSERT_TRUE(device.open(link, {}));
  // Far more than a pseudo-terminal buffers: the write must wait for room, more than once.
  Bytes sent(256 * 1024);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    sent[i] = std::uint8_t(i * 7 + i / 251);
  }
  Bytes got;
  std::thread peer([&] { got = pty.receive(sent.size()); });
  EXPECT_TRUE(device.write(sent, kLongWait));
  peer.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TEST_F(PosixSerialDeviceTest, AWriteThePeerDoesNotTakeTimesOutAndLeavesTheDeviceOpen) {
  ASSERT_TRUE(device.open(link, {}));
  EXPECT_FALSE(device.write(Bytes(256 * 1024, 0x55), milliseconds(100)));
  EXPECT_TRUE(device.isOpen());
}

struct LineCase {
  LineSettings settings;
  PeerLine expected;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.settings.baudRate << " baud, " << c.settings.dataBits << "N" << c.settings.stopBits;
}

class LineSettingsTest : public PosixSerialDeviceTest,
                         public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, AreWhatTheLineThenHas) {
  ASSERT_TRUE(setCookedLine(pty.master()));
  ASSERT_TRUE(device.open(link, GetParam().settings));
  const std::optional<PeerLine> line = readLine(pty.master());
  ASSERT_TRUE(line);
  const PeerLine& expected = GetParam().expected;
  EXPECT_EQ(line->baud, expected.baud);
  EXPECT_EQ(line->inputBaud, expected.baud);
  EXPECT_EQ(line->dataBits, expected.dataBits);
  EXPECT_FALSE(line->parity);
  EXPECT_EQ(line->stopBits, expected.stopBits);
  EXPECT_FALSE(line->hardwareFlow);
  EXPECT_FALSE(line->softwareFlow);
  EXPECT_TRUE(line->receiverOn);
  EXPECT_TRUE(line->ignoresModemLines);
  EXPECT_TRUE(line->raw);
  EXPECT_EQ(line->minBytes, 0);
  EXPECT_EQ(line->timeTenths, 0);
}

LineCase at(int baud) {
  return {LineSettings{.baudRate = baud},
          PeerLine{.baud = unsigned(baud), .dataBits = 8, .stopBits = 1}};
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LineSettingsTest,
    ::testing::Values(at(2400), at(4800), at(9600), at(14400), at(19200), at(38400), at(57600),
                      at(115200),
                      LineCase{LineSettings{.baudRate = 9600, .stopBits = 2},
                               PeerLine{.baud = 9600, .dataBits = 8, .stopBits = 2}}),
    [](const auto& info) {
      const LineSettings& s = info.param.settings;
      return std::to_string(s.baudRate) + "_" + std::to_string(s.dataBits) + "N" +
             std::to_string(s.stopBits);
    });

TEST_F(PosixSerialDeviceTest, ASecondOpenIsBusyAndNamesTheHolder) {
  ASSERT_TRUE(device.open(link, {}));
  PosixSerialDevice second(loop);
  // This test's process holds the device (the first device and the probe).
  const std::string holder =
      "in use by " + processName(::getpid()) + " (pid " + std::to_string(::getpid()) + ")";
  for (const std::string& path : {link, pty.slavePath()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(second.open(path, {}));
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.lastOpenFailure().cause, Cause::Busy);
    EXPECT_EQ(second.lastOpenFailure().reason, holder);
  }
  device.close();
  EXPECT_TRUE(second.open(pty.slavePath(), {}));
  EXPECT_EQ(second.lastOpenFailure().cause, Cause::Unknown);
}

// Where a failed open leaves the device: closed, and the pseudo-terminal free for the next open.
struct FailedOpen {
  const char* name;
  const char* path;  // in the test's folder, which holds "plain", a file, and "meter", the link
  LineSettings settings;
  Cause cause;
  const char* reason;
};

void PrintTo(const FailedOpen& c, std::ostream* out) {
  *out << c.name;
}

class FailedOpenTest : public PosixSerialDeviceTest,
                       public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailedOpenTest, SaysWhyAndLeavesNothingOpen) {
  {
    std::ofstream file(folder.path() + "/plain");
    file << "not a device";
  }
  const FailedOpen& c = GetParam();
  EXPECT_FALSE(device.open(folder.path() + "/" + c.path, c.settings));
  EXPECT_EQ(device.lastOpenFailure().cause, c.cause);
  EXPECT_EQ(device.lastOpenFailure().reason, c.reason);
  EXPECT_FALSE(device.isOpen());
  EXPECT_FALSE(device.write(Bytes{1}, kWriteTimeout));
  // Neither locked nor left exclusive.
  PosixSerialDevice next(loop);
  EXPECT_TRUE(next.open(link, {}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpenTest,
    ::testing::Values(FailedOpen{"Missing", "none", {}, Cause::Missing, "no such device"},
                      FailedOpen{"UnderAFile", "plain/none", {}, Cause::Missing, "no such device"},
                      FailedOpen{"PlainFile", "plain", {}, Cause::Refused, "not a serial device"},
                      FailedOpen{"Directory", "", {}, Cause::Unknown, "is a directory"},
                      FailedOpen{"BaudRateZero", "meter", LineSettings{.baudRate = 0},
                                 Cause::Refused, "cannot do 0 baud, 8N1"},
                      FailedOpen{"NineDataBits", "meter", LineSettings{.dataBits = 9},
                                 Cause::Refused, "cannot do 9600 baud, 9N1"},
                      // A pseudo-terminal keeps 8 data bits whatever it is asked.
                      FailedOpen{"SevenDataBitsOnAPseudoTerminal", "meter",
                                 LineSettings{.dataBits = 7}, Cause::Refused,
                                 "the device refused 9600 baud, 7N1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFailureTest, SaysWhatTheErrorMeansForTheUser) {
  // Without a path nobody can be named; deniedFailure() names them.
  const std::string denied = "permission denied";
  const struct {
    int error;
    Cause cause;
    std::string reason;
  } cases[] = {
      {ENOENT, Cause::Missing, "no such device"},
      {ENODEV, Cause::Missing, "no such device"},
      {ENXIO, Cause::Missing, "no such device"},
      {EACCES, Cause::PermissionDenied, denied},
      {EPERM, Cause::PermissionDenied, denied},
      {EBUSY, Cause::Busy, "in use by another program"},
      {EWOULDBLOCK, Cause::Busy, "in use by another program"},
      {EIO, Cause::Unknown, "input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const OpenFailure failure = openFailureFor(c.error);
    EXPECT_EQ(failure.cause, c.cause);
    EXPECT_EQ(failure.reason, c.reason);
  }
}

TEST(OpenFailureTest, ADeniedOpenAdvisesJoiningTheDevicesOwnGroupOnlyWhereThatHelps) {
  EXPECT_EQ(deniedReason("root", "dialout", true),
            "permission denied; add your user to the dialout group (sudo usermod -aG dialout "
            "$USER) and log in again");
  EXPECT_EQ(deniedReason("root", "uucp", true),
            "permission denied; the device belongs to the group uucp: add your user to it (sudo "
            "usermod -aG uucp $USER) and log in again");
  EXPECT_EQ(deniedReason("root", "root", false),
            "permission denied; only its owner root may open it (its group root may not)");
  EXPECT_EQ(deniedReason("root", "dialout", false),
            "permission denied; only its owner root may open it (its group dialout may not)");
}

TEST_F(PosixSerialDeviceTest, AFileTheUserMayNotOpenIsPermissionDenied) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root opens any file; the errno mapping is tested on its own";
  }
  const std::string locked = folder.path() + "/locked";
  { std::ofstream file(locked); }
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_FALSE(device.open(locked, {}));
  EXPECT_EQ(device.lastOpenFailure().cause, Cause::PermissionDenied);
  // The test's own group owns the file, and its mode keeps that group out.
  EXPECT_NE(device.lastOpenFailure().reason.find("only its owner"), std::string::npos);
  EXPECT_EQ(device.lastOpenFailure().reason.find("dialout"), std::string::npos);
}

// A device's group and mode decide the advice (root alone can give a file another group).
TEST_F(PosixSerialDeviceTest, ADeniedDeviceNamesItsOwnGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file another group";
  }
  const struct {
    const char* group;
    mode_t mode;
    std::string reason;
  } cases[] = {
      {"dialout", 0060, "add your user to the dialout group (sudo usermod -aG dialout $USER)"},
      {"uucp", 0060, "the device belongs to the group uucp: add your user to it"},
      {"root", 0000, "only its owner root may open it (its group root may not)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const ::group* found = ::getgrnam(c.group);
    if (found == nullptr) {
      continue;  // a system without that group
    }
    const std::string locked = folder.path() + "/locked-" + c.group;
    { std::ofstream file(locked); }
    ASSERT_EQ(::chown(locked.c_str(), 0, found->gr_gid), 0);
    ASSERT_EQ(::chmod(locked.c_str(), c.mode), 0);
    {
      // The owner's bits (none) apply to root once it gives up the override.
      const WithoutFileOverride asAUser;
      EXPECT_FALSE(device.open(locked, {}));
    }
    EXPECT_EQ(device.lastOpenFailure().cause, Cause::PermissionDenied);
    EXPECT_NE(device.lastOpenFailure().reason.find(c.reason), std::string::npos)
        << device.lastOpenFailure().reason;
    const bool advisesDialout =
        device.lastOpenFailure().reason.find("dialout") != std::string::npos;
    EXPECT_EQ(advisesDialout, std::string(c.group) == "dialout");
  }
}

TEST_F(PosixSerialDeviceTest, PurgeDropsWaitingInputAndPurgeInputKeepsTheOutput) {
  ASSERT_TRUE(device.open(link, {}));
  // The peer reads nothing until the end, and a backlog fills its side of the pseudo-terminal:
  // what is written after it stays on the way, where an output purge reaches it, as bytes still
  // going out on a real line do.
  const Bytes backlog(8192, 'B');
  for (const auto purge : {&PosixSerialDevice::purge, &PosixSerialDevice::purgeInput}) {
    const bool both = purge == &PosixSerialDevice::purge;
    SCOPED_TRACE(both ? "purge" : "purgeInput");
    received.clear();
    ASSERT_TRUE(device.write(backlog, kWriteTimeout));
    ASSERT_TRUE(device.write(Bytes{'o', 'u', 't'}, kWriteTimeout));
    ASSERT_TRUE(pty.send(Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(pty.inputArrives());
    (device.*purge)();
    EXPECT_EQ(pty.waitingInput(), 0);
    ASSERT_TRUE(device.write(Bytes{'!'}, kWriteTimeout));
    Bytes out = pty.receiveThrough('!');
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '!');
    out.pop_back();
    if (both) {
      EXPECT_LT(out.size(), backlog.size());
      EXPECT_EQ(std::count(out.begin(), out.end(), 'B'), std::ptrdiff_t(out.size()));
    } else {
      Bytes all = backlog;
      all.insert(all.end(), {'o', 'u', 't'});
      EXPECT_TRUE(out == all);
    }
    ASSERT_TRUE(pty.send(Bytes{'n', 'e', 'w'}));
    ASSERT_TRUE(receivedCount(3));
    EXPECT_EQ(received, (Bytes{'n', 'e', 'w'}));
  }
}

TEST_F(PosixSerialDeviceTest, BytesArrivingDuringAHandlerComeAfterIt) {
  ASSERT_TRUE(device.open(link, {}));
  bool inHandler = false;
  Bytes deliveredInside;
  device.onBytesReceived([&](std::span<const std::uint8_t> bytes) {
    if (inHandler) {
      deliveredInside.insert(deliveredInside.end(), bytes.begin(), bytes.end());
    }
    received.insert(received.end(), bytes.begin(), bytes.end());
    if (received.size() == 1) {
      inHandler = true;
      EXPECT_TRUE(pty.send(Bytes{'b'}));
      EXPECT_TRUE(pty.inputArrives());
      EXPECT_TRUE(device.write(Bytes{'q'}, kWriteTimeout));
      inHandler = false;
    }
  });
  ASSERT_TRUE(pty.send(Bytes{'a'}));
  ASSERT_TRUE(receivedCount(2));
  EXPECT_TRUE(deliveredInside.empty());
  EXPECT_EQ(received, (Bytes{'a', 'b'}));
}

TEST_F(PosixSerialDeviceTest, APeerThatHangsUpFailsTheDeviceOnceAndItReopensLater) {
  int failures = 0;
  device.onFailed([&] {
    EXPECT_FALSE(device.isOpen());
    ++failures;
  });
  ASSERT_TRUE(device.open(link, {}));
  pty.closeMaster();
  EXPECT_TRUE(loop.runUntil([&] { return failures > 0; }, loop.now() + kLongWait));
  EXPECT_FALSE(device.isOpen());
  stayQuiet();
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(device.write(Bytes{1}, kWriteTimeout));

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
  stayQuiet();
  EXPECT_EQ(failures, 1);  // closing is no failure
}

// A write inside a handler finds the peer gone: the device closes at once, the failed event
// comes after the handler, unless the handler closes or reopens the device first.
enum class AfterTheWrite { Nothing, Close, Reopen };

class FailedWriteTest : public PosixSerialDeviceTest,
                        public ::testing::WithParamInterface<AfterTheWrite> {};

TEST_P(FailedWriteTest, RaisesFailedAfterTheHandlerUnlessTheDeviceWasClosedOrReopened) {
  int failures = 0;
  device.onFailed([&] { ++failures; });
  ASSERT_TRUE(device.open(link, {}));
  PseudoTerminal again;
  ASSERT_TRUE(again.isValid());
  bool handled = false;
  device.onBytesReceived([&](std::span<const std::uint8_t>) {
    if (handled) {
      return;
    }
    handled = true;
    pty.closeMaster();
    EXPECT_FALSE(device.write(Bytes{1, 2, 3}, kWriteTimeout));
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(failures, 0) << "raised inside a handler";
    switch (GetParam()) {
      case AfterTheWrite::Nothing:
        break;
      case AfterTheWrite::Close:
        device.close();
        break;
      case AfterTheWrite::Reopen:
        EXPECT_TRUE(device.open(again.slavePath(), {}));
        break;
    }
  });
  ASSERT_TRUE(pty.send(Bytes{'a'}));
  const int expected = GetParam() == AfterTheWrite::Nothing ? 1 : 0;
  if (expected > 0) {
    EXPECT_TRUE(loop.runUntil([&] { return failures > 0; }, loop.now() + kLongWait));
  } else {
    EXPECT_TRUE(loop.runUntil([&] { return handled; }, loop.now() + kLongWait));
  }
  stayQuiet();
  EXPECT_TRUE(handled);
  EXPECT_EQ(failures, expected);
  EXPECT_EQ(device.isOpen(), GetParam() == AfterTheWrite::Reopen);
}

INSTANTIATE_TEST_SUITE_P(Then, FailedWriteTest,
                         ::testing::Values(AfterTheWrite::Nothing, AfterTheWrite::Close,
                                           AfterTheWrite::Reopen),
                         [](const auto& info) {
                           switch (info.param) {
                             case AfterTheWrite::Nothing:
                               return "Nothing";
                             case AfterTheWrite::Close:
                               return "Close";
                             case AfterTheWrite::Reopen:
                               break;
                           }
                           return "Reopen";
                         });

}  // namespace
}  // namespace orven::platform::posix::test
