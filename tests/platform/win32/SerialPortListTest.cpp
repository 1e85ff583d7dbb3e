// The COM ports Windows lists: read from a key of the test's own with the values a system's
// SERIALCOMM key holds, from the system itself (the ports the wine prefix of scripts/test-windows
// maps), and the USB instance ids that give a port's USB details.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Text.h"
#include "platform/win32/Win32SerialPortList.h"

namespace orven::test::win32 {
namespace {

using platform::PortUse;
using platform::SerialPortInfo;
using platform::win32::comPortNumber;
using platform::win32::usbInstanceOf;
using platform::win32::Win32SerialPortList;

// Keeps the order of the list, so comparing the result also checks the sorting.
std::vector<std::string> pathsOf(const std::vector<SerialPortInfo>& ports) {
  std::vector<std::string> paths;
  for (const SerialPortInfo& port : ports) {
    paths.push_back(port.path);
  }
  return paths;
}

// Gives each test a real registry key under the current user's hive, which the list reads in place
// of the system's own key.
class PortListKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &m_key, nullptr),
              ERROR_SUCCESS);
  }
  // The handle is closed first, then the key goes with all its values. The parent key
  // OrvenM42Tests, created along the way, stays behind.
  void TearDown() override {
    RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
  }
  // The size is in bytes and counts the terminating zero: "COM10" is stored as (5 + 1) * 2 = 12
  // bytes.
  void setText(const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  // The process id keeps test runs at the same time from sharing, and deleting, one another's key.
  const std::wstring m_path =
      L"Software\\OrvenM42Tests\\SerialComm" + std::to_wstring(GetCurrentProcessId());
  HKEY m_key = nullptr;
};

TEST_F(PortListKey, PortsComeByNumberEachOnceWithOtherNamesAfterThem) {
  setText(L"\\Device\\Serial0", L"COM10");
  setText(L"\\Device\\Serial1", L"COM3");
  setText(L"\\Device\\VCP0", L"COM3");  // two drivers naming one port
  setText(L"\\Device\\Serial2", L"com2");
  setText(L"\\Device\\com0com10", L"CNCA0");
  setText(L"\\Device\\Serial3", L"COM1");
  setText(L"\\Device\\Empty", L"");
  // A value that is not text must be passed over, like the empty text above.
  const DWORD number = 4;
  RegSetValueExW(m_key, L"\\Device\\Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof(number));
  // Stored without its terminating zero, as a driver may.
  const std::wstring bare = L"COM7";
  // Eight bytes for four characters: a reader that takes the last character for a terminator would
  // return "COM".
  RegSetValueExW(m_key, L"\\Device\\Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(bare.data()),
                 static_cast<DWORD>(bare.size() * sizeof(wchar_t)));

  const std::vector<SerialPortInfo> ports = Win32SerialPortList(HKEY_CURRENT_USER, m_path).list();
  // Nine values give six paths: the second COM3, the empty text and the number drop out. Order is
  // by number, so COM10 follows COM7, where a text sort would put it before com2. The spelling of
  // com2 is kept.
  EXPECT_EQ(pathsOf(ports),
            (std::vector<std::string>{"\\\\.\\COM1", "\\\\.\\com2", "\\\\.\\COM3", "\\\\.\\COM7",
                                      "\\\\.\\COM10", "\\\\.\\CNCA0"}));
  for (const SerialPortInfo& port : ports) {
    EXPECT_EQ(port.use, PortUse::Unknown) << port.path;
    EXPECT_TRUE(port.byIdName.empty() && port.vendorId.empty() && port.product.empty())
        << port.path;
  }
}

// A key that does not exist gives an empty list, the same as a key without ports.
TEST(SerialPortList, NoKeyNoPorts) {
  EXPECT_TRUE(
      Win32SerialPortList(HKEY_CURRENT_USER, L"Software\\OrvenM42Tests\\None").list().empty());
}

TEST(SerialPortList, TheSystemListsThePortsItHas) {
  if (std::getenv("ORVEN_WINE_PTY_DIR") == nullptr) {
    GTEST_SKIP() << "needs the wine prefix of scripts/test-windows, which maps COM1 and COM2";
  }
  const std::vector<std::string> paths = pathsOf(Win32SerialPortList().list());
  // Stops the test before the indexing below can run past the end. More than two ports are
  // accepted.
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], "\\\\.\\COM1");
  EXPECT_EQ(paths[1], "\\\\.\\COM2");
}

TEST(UsbInstance, IdsAndSerialNumberFromTheInstanceId) {
  struct Case {
    const wchar_t* id;
    bool usb;
    const char* vendorId;
    const char* productId;
    const char* serialNumber;
    bool function;
  };
  // Ids come out in lower case (1A86 becomes 1a86), while the serial number keeps its case. The
  // refused rows include a digit that is not hexadecimal (04G3), an id of three digits (601) and a
  // missing last part.
  const Case cases[] = {
      {L"USB\\VID_0403&PID_6001\\A50285BI", true, "0403", "6001", "A50285BI", false},
      {L"usb\\vid_10c4&pid_ea60\\0001", true, "10c4", "ea60", "0001", false},
      {L"USB\\VID_2341&PID_0043\\75735353038351a0d0A1", true, "2341", "0043",
       "75735353038351a0d0A1", false},
      // No serial number: Windows makes up an id of its own, with "&" in it.
      {L"USB\\VID_1A86&PID_7523\\5&2C8E5F3A&0&2", true, "1a86", "7523", "", false},
      // A function of a composite device: its serial number is the device's.
      {L"USB\\VID_2E8A&PID_000A&MI_00\\6&1C4A2F&0&0000", true, "2e8a", "000a", "", true},
      {L"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", false, "", "", "", false},
      {L"ACPI\\PNP0501\\0", false, "", "", "", false},
      {L"USB\\VID_04G3&PID_6001\\X", false, "", "", "", false},
      {L"USB\\VID_0403&PID_601\\X", false, "", "", "", false},
      {L"USB\\VID_0403&PID_6001", false, "", "", "", false},
      {L"USB\\ROOT_HUB30\\4&1D4C4B7&0&0", false, "", "", "", false},
      {L"", false, "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::win32::narrow(c.id));
    const auto usb = usbInstanceOf(c.id);
    // Ends the whole test at the first mismatch, so later rows are not tried. The expected texts
    // of a refused row are never compared.
    ASSERT_EQ(usb.has_value(), c.usb);
    if (usb) {
      EXPECT_EQ(usb->vendorId, c.vendorId);
      EXPECT_EQ(usb->productId, c.productId);
      EXPECT_EQ(usb->serialNumber, c.serialNumber);
      EXPECT_EQ(usb->function, c.function);
    }
  }
}

TEST(ComPortNumber, OnlyComAndADecimalNumber) {
  // Zero means "not a COM port", so COM0 itself gives 0 too. A leading zero, trailing letters and
  // four digits are refused, and case does not matter.
  const std::pair<const wchar_t*, int> cases[] = {
      {L"COM1", 1},  {L"com12", 12}, {L"COM256", 256}, {L"COM", 0},  {L"COM0", 0},
      {L"COM01", 0}, {L"COM1a", 0},  {L"CNCA0", 0},    {L"LPT1", 0}, {L"COM1234", 0},
  };
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(comPortNumber(name), number) << platform::win32::narrow(name);
  }
}

}  // namespace
}  // namespace orven::test::win32
