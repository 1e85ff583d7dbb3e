// What only the termios serial device does, on pseudo-terminals made by the tests: the line
// settings as the kernel then holds them, the reasons of its failed opens, and the advice of a
// denied one. What every serial device does is in ../SerialDeviceContractTest.cpp.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "PeerLine.h"
#include "PosixTestSupport.h"
#include "platform/posix/PollLoop.h"
#include "platform/posix/PosixSerialDevice.h"
#include "support/PseudoTerminal.h"

namespace orven::platform {

// Failure messages name the cause.
void PrintTo(OpenFailure::Cause cause, std::ostream* out) {
  // gtest finds PrintTo by argument-dependent lookup, so this overload sits in the platform
  // namespace, outside the tests' unnamed one. With no default case, a compiler that checks
  // switches over enums can point out a cause added later.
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

// gtest builds a new fixture for each test, so each has its own pseudo-terminal, loop and device.
// Member order matters: pty and link refer into peer, and device is given loop, so it has to be
// built after loop and destroyed before it.
class PosixSerialDeviceTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on an invalid pseudo-terminal.
  void SetUp() override { ASSERT_TRUE(peer.isValid()); }

  orven::test::PseudoTerminalPeer peer;
  orven::test::PseudoTerminal& pty = peer.pty();
  const std::string& link = peer.path();
  PollLoop loop;
  PosixSerialDevice device{loop};
};

// Of `expected`, the test reads the output speed, data bits and stop bits. Its other fields keep
// their defaults, because the values they stand for are the same in each case and written out in
// the test.
struct LineCase {
  LineSettings settings;
  PeerLine expected;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.settings.baudRate << " baud, " << c.settings.dataBits << "N" << c.settings.stopBits;
}

// WithParamInterface rather than TestWithParam: the latter would bring in ::testing::Test a second
// time beside the fixture's.
class LineSettingsTest : public PosixSerialDeviceTest,
                         public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, AreWhatTheLineThenHas) {
  // Without this, a setting the device forgot to change could already have the expected value and
  // pass.
  ASSERT_TRUE(setCookedLine(pty.master()));
  ASSERT_TRUE(device.open(link, GetParam().settings));
  const std::optional<PeerLine> line = readLine(pty.master());
  ASSERT_TRUE(line);
  const PeerLine& expected = GetParam().expected;
  EXPECT_EQ(line->baud, expected.baud);
  // Compared with the output speed on purpose: at() leaves expected.inputBaud at 0.
  EXPECT_EQ(line->inputBaud, expected.baud);
  EXPECT_EQ(line->dataBits, expected.dataBits);
  EXPECT_FALSE(line->parity);
  EXPECT_EQ(line->stopBits, expected.stopBits);
  EXPECT_FALSE(line->hardwareFlow);
  EXPECT_FALSE(line->softwareFlow);
  EXPECT_TRUE(line->receiverOn);
  EXPECT_TRUE(line->ignoresModemLines);
  EXPECT_TRUE(line->raw);
  // VMIN 0 with VTIME 0 makes a read return at once, with no bytes if none are waiting. PeerLine
  // starts both at -1, so a value that was not filled in cannot pass for 0.
  EXPECT_EQ(line->minBytes, 0);
  EXPECT_EQ(line->timeTenths, 0);
}

// Names the rate alone and relies on the LineSettings defaults being 8N1; other defaults would
// fail these rows. The cast is needed because braces do not allow narrowing an int to unsigned.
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
      // Test names must be unique and hold only letters, digits and underscores. 9600 baud occurs
      // twice, so the stop bits belong in the name: 9600_8N1 and 9600_8N2.
      const LineSettings& s = info.param.settings;
      return std::to_string(s.baudRate) + "_" + std::to_string(s.dataBits) + "N" +
             std::to_string(s.stopBits);
    });

// Where a failed open leaves the device: closed, and the pseudo-terminal free for the next open.
struct FailedOpen {
  // Also the suffix of the test's name, so letters and digits only, and different in each row.
  const char* name;
  const char* path;  // in the test's folder, which holds "plain", a file, and "meter", the link
  LineSettings settings;
  Cause cause;
  // Compared whole, not searched for, so a change of wording in the device has to be made here
  // too.
  const char* reason;
};

void PrintTo(const FailedOpen& c, std::ostream* out) {
  *out << c.name;
}

class FailedOpenTest : public PosixSerialDeviceTest,
                       public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailedOpenTest, SaysWhyAndLeavesNothingOpen) {
  {
    // The block closes the file, and so flushes it, before the device tries the path.
    std::ofstream file(peer.folder() + "/plain");
    file << "not a device";
  }
  const FailedOpen& c = GetParam();
  EXPECT_FALSE(device.open(peer.folder() + "/" + c.path, c.settings));
  EXPECT_EQ(device.lastOpenFailure().cause, c.cause);
  EXPECT_EQ(device.lastOpenFailure().reason, c.reason);
  EXPECT_FALSE(device.isOpen());
  EXPECT_FALSE(device.write(Bytes{1}, kWriteTimeout));
  // Neither locked nor left exclusive.
  PosixSerialDevice next(loop);
  // `device` is still alive here, so its destructor cannot have released anything: the failed open
  // itself must have cleaned up.
  EXPECT_TRUE(next.open(link, {}));
}

// "plain/none" goes through a file as if it were a folder, which the system reports as ENOTDIR
// rather than ENOENT; it still has to count as Missing. An empty path leaves the folder itself.
// The two "meter" rows name a real terminal, so their settings alone cause the failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpenTest,
    ::testing::Values(FailedOpen{"UnderAFile", "plain/none", {}, Cause::Missing, "no such device"},
                      FailedOpen{"PlainFile", "plain", {}, Cause::Refused, "not a serial device"},
                      FailedOpen{"Directory", "", {}, Cause::Unknown, "is a directory"},
                      FailedOpen{"BaudRateZero", "meter", LineSettings{.baudRate = 0},
                                 Cause::Refused, "cannot do 0 baud, 8N1"},
                      // A pseudo-terminal keeps 8 data bits whatever it is asked.
                      FailedOpen{"SevenDataBitsOnAPseudoTerminal", "meter",
                                 LineSettings{.dataBits = 7}, Cause::Refused,
                                 "the device refused 9600 baud, 7N1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFailureTest, SaysWhatTheErrorMeansForTheUser) {
  // Without a path nobody can be named; deniedFailure() names them.
  const std::string denied = "permission denied";
  // EBUSY is what open() gives for a terminal in exclusive mode, EWOULDBLOCK what a non-blocking
  // flock() gives for a lock held elsewhere. EIO shows an error without a cause of its own:
  // Unknown, with the system's text starting in lower case.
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

// The arguments are the owner, the group and whether the group may open the device. The last
// decides: dialout with false gets no advice to join, since membership would not help.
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
  const std::string locked = peer.folder() + "/locked";
  { std::ofstream file(locked); }
  // Mode 0 shuts out even the owner, who is the user running the test.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_FALSE(device.open(locked, {}));
  EXPECT_EQ(device.lastOpenFailure().cause, Cause::PermissionDenied);
  // The test's own group owns the file, and its mode keeps that group out.
  EXPECT_NE(device.lastOpenFailure().reason.find("only its owner"), std::string::npos);
  // The reason names the file's group, so this expects a test user whose own group is not dialout.
  EXPECT_EQ(device.lastOpenFailure().reason.find("dialout"), std::string::npos);
}

// A device's group and mode decide the advice (root alone can give a file another group).
TEST_F(PosixSerialDeviceTest, ADeniedDeviceNamesItsOwnGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file another group";
  }
  const struct {
    const char* group;
    // 0060 lets the group read and write but gives the owner nothing; 0000 shuts out both.
    mode_t mode;
    std::string reason;
  } cases[] = {
      {"dialout", 0060, "add your user to the dialout group (sudo usermod -aG dialout $USER)"},
      {"uucp", 0060, "the device belongs to the group uucp: add your user to it"},
      {"root", 0000, "only its owner root may open it (its group root may not)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    // The result points to storage that a later lookup may overwrite, so it is used within this
    // turn only.
    const ::group* found = ::getgrnam(c.group);
    if (found == nullptr) {
      continue;  // a system without that group
    }
    const std::string locked = peer.folder() + "/locked-" + c.group;
    { std::ofstream file(locked); }
    ASSERT_EQ(::chown(locked.c_str(), 0, found->gr_gid), 0);
    ASSERT_EQ(::chmod(locked.c_str(), c.mode), 0);
    {
      // The owner's bits (none) apply to root once it gives up the override.
      const WithoutFileOverride asAUser;
      // Root owns the file, so the owner's empty bits decide, and the group's bits are not
      // consulted even if root is a member.
      EXPECT_FALSE(device.open(locked, {}));
    }
    EXPECT_EQ(device.lastOpenFailure().cause, Cause::PermissionDenied);
    // A search, because the rows hold only the part that differs, without the leading "permission
    // denied".
    EXPECT_NE(device.lastOpenFailure().reason.find(c.reason), std::string::npos)
        << device.lastOpenFailure().reason;
    const bool advisesDialout =
        device.lastOpenFailure().reason.find("dialout") != std::string::npos;
    // Checks both ways: the dialout row must mention the group, and the others must not fall back
    // on it.
    EXPECT_EQ(advisesDialout, std::string(c.group) == "dialout");
  }
}

}  // namespace
}  // namespace orven::platform::posix::test
