#pragma once
// The serial devices a system has, as it can tell without opening any of them (opening one
// toggles DTR and RTS, which resets some devices).

#include <string>
#include <vector>

namespace orven::platform {

enum class PortUse {
  Unknown,  // the system does not tell
  Free,
  Held,  // another program holds the device open, or has locked it
};

struct SerialPortInfo {
  std::string path;      // the device: /dev/ttyUSB0, \\.\COM3
  std::string byIdName;  // the stable name (/dev/serial/by-id/...), where there is one
  // The USB device's strings and ids (four hex digits), where known.
  std::string vendor;
  std::string product;
  std::string serialNumber;
  std::string vendorId;
  std::string productId;
  PortUse use = PortUse::Unknown;
  std::string holder;  // with Held: the program, e.g. "minicom (pid 4711)", where known
};

class SerialPortList {
 public:
  virtual ~SerialPortList() = default;
  // Every serial device there is now, ordered by path; never opens one.
  virtual std::vector<SerialPortInfo> list() const = 0;
};

}  // namespace orven::platform
