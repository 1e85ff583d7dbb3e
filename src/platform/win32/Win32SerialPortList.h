#pragma once
// The COM ports Windows lists, without opening any: the values of
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, where each serial driver enters the ports it
// has made ("\Device\Serial0" = "COM1"). A port's path is \\.\<name>; COM ports come by number
// (COM2 before COM10), ports of other names after them. For a port of a USB device, SetupAPI
// gives the device's ids and serial number (from its instance id) and its product string (as
// the device reports it); Windows keeps no manufacturer string of the device, so the vendor
// stays empty. Whether another program holds a port takes an open to tell: always Unknown.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialPortList.h"
#include "platform/win32/WinApi.h"

namespace orven::platform::win32 {

class Win32SerialPortList final : public SerialPortList {
 public:
  // The system's ports.
  Win32SerialPortList() = default;
  // The ports named by the string values of another key, without USB details (for tests).
  Win32SerialPortList(HKEY root, std::wstring keyPath)
      : m_root(root), m_keyPath(std::move(keyPath)), m_usb(false) {}

  std::vector<SerialPortInfo> list() const override;

 private:
  HKEY m_root = HKEY_LOCAL_MACHINE;
  std::wstring m_keyPath = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
  bool m_usb = true;
};

// What the instance id of a USB device node tells: "USB\VID_0403&PID_6001\A50285BI" gives
// 0403, 6001 (lower-case, as on Linux) and the serial number A50285BI. The last part is the
// device's serial number unless Windows made it up (then it holds an "&"). `function` is true
// for a function of a composite device ("...&MI_00\..."), whose serial number is its parent's.
struct UsbInstance {
  std::string vendorId;
  std::string productId;
  std::string serialNumber;
  bool function = false;
};
std::optional<UsbInstance> usbInstanceOf(std::wstring_view instanceId);

// The number of a port named "COM<n>" (any case), 0 for any other name.
int comPortNumber(std::wstring_view name);

}  // namespace orven::platform::win32
