#pragma once
// The serial devices of a Linux system, as sysfs, /dev, the lock folders and /proc tell them;
// no device is ever opened.
//
// - Every entry of <sysfs>/class/tty with a device link is a serial device, <dev>/<entry>.
//   Left out are the legacy ports that the 8250 driver registers whether or not there is a
//   UART behind them (driver serial8250, port type 0 "unknown" in the tty's "type"), as the
//   usual listing tools leave them out; the attribute tells what they learn by opening the port.
// - Its stable name is the first link of <dev>/serial/by-id that leads to it.
// - The USB strings and ids are the attributes of the usb_device above the tty's device
//   (manufacturer, product, serial, idVendor, idProduct).
// - Its use (Free, Held and by whom, Unknown) is what findHolders() of DeviceHolder.h finds in
//   the lock folders and <proc>.

#include <string>
#include <utility>
#include <vector>

#include "platform/SerialPortList.h"

namespace orven::platform::posix {

// Where the system's tables are; tests point these at a tree of their own.
struct SystemRoots {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
  std::vector<std::string> lockFolders = {"/var/lock", "/run/lock"};
  std::string proc = "/proc";
};

class LinuxSerialPortList final : public SerialPortList {
 public:
  explicit LinuxSerialPortList(SystemRoots roots = {}) : m_roots(std::move(roots)) {}
  std::vector<SerialPortInfo> list() const override;

 private:
  SystemRoots m_roots;
};

}  // namespace orven::platform::posix
