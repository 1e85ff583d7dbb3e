// Why a COM port did not open: from the error codes of CreateFile, and from real opens of a port
// that does not exist and of a device that is no serial port.

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/EventGate.h"
#include "platform/win32/Win32SerialDevice.h"
#include "platform/win32/WindowEvents.h"

namespace orven::test::win32 {
namespace {

using platform::OpenFailure;
using Cause = platform::OpenFailure::Cause;
using platform::win32::openFailureOf;

TEST(OpenFailure, FromTheErrorCode) {
  const std::pair<DWORD, OpenFailure> cases[] = {
      {ERROR_FILE_NOT_FOUND, {Cause::Missing, "no such device"}},
      {ERROR_PATH_NOT_FOUND, {Cause::Missing, "no such device"}},
      {ERROR_ACCESS_DENIED, {Cause::Busy, "in use by another program"}},
      {ERROR_SHARING_VIOLATION, {Cause::Busy, "in use by another program"}},
  };
  for (const auto& [error, expected] : cases) {
    const OpenFailure failure = openFailureOf(error);
    EXPECT_EQ(failure.cause, expected.cause) << error;
    EXPECT_EQ(failure.reason, expected.reason) << error;
  }
  // Any other: the system's own text, on one line, and the code.
  for (const DWORD error : {DWORD{ERROR_NOT_READY}, DWORD{ERROR_GEN_FAILURE}}) {
    const OpenFailure failure = openFailureOf(error);
    EXPECT_EQ(failure.cause, Cause::Unknown);
    const std::string code = " (error " + std::to_string(error) + ")";
    ASSERT_GT(failure.reason.size(), code.size()) << failure.reason;
    EXPECT_TRUE(failure.reason.ends_with(code)) << failure.reason;
    EXPECT_EQ(failure.reason.find_first_of("\r\n"), std::string::npos) << failure.reason;
    EXPECT_NE(failure.reason[failure.reason.size() - code.size() - 1], '.') << failure.reason;
  }
}

TEST(OpenFailure, OfAMissingPortAndOfADeviceThatIsNoSerialPort) {
  platform::win32::EventGate gate;
  platform::win32::WindowEvents events(gate);
  platform::win32::Win32SerialDevice device(events);
  EXPECT_FALSE(device.open("\\\\.\\COM200", {}));
  EXPECT_EQ(device.lastOpenFailure().cause, Cause::Missing);
  EXPECT_EQ(device.lastOpenFailure().reason, "no such device");

  EXPECT_FALSE(device.open("\\\\.\\NUL", {}));
  EXPECT_FALSE(device.isOpen());
  EXPECT_EQ(device.lastOpenFailure().cause, Cause::Refused);
  EXPECT_TRUE(device.lastOpenFailure().reason.starts_with("not a serial port: "))
      << device.lastOpenFailure().reason;
}

}  // namespace
}  // namespace orven::test::win32
