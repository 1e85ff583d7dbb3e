#pragma once
// Which device a port names, for the window and the command-line tool alike: a COM number
// ("3", "COM3") through the port set-up, the port the window stored when none is given, or a
// device path as it stands. One function gives the target or the reason there is none.

#include <optional>
#include <string>
#include <string_view>

#include "platform/SerialDevice.h"
#include "platform/SettingsStore.h"
#include "session/SerialChannel.h"

namespace orven::session {

enum class PortError {
  None,
  NoneStored,          // no port given and none stored by the window
  SettingsUnreadable,  // the stored port could not be read (storeFailure)
  NoCom0,              // "COM0" or "0"
  MappingUnreadable,   // the port set-up could not be read (storeFailure)
  Unmapped,            // the COM number's mapping names no device
  BadNetworkPort,      // a network URL refused (networkError says why)
};

struct PortResolution {
  PortError error = PortError::None;
  // The device to open, at the baud rate asked for; with an error, as far as it was resolved
  // (the window still opens a path that a set-up it could not read named).
  PortTarget target;
  // "COM3" for a COM number however it was typed, else the path as given.
  std::string name;
  std::optional<platform::StoreFailure> storeFailure;
  std::string networkError;
};

// A port as given: "3" and "COM3" (any case) are COM numbers, anything else a device path.
std::optional<int> comNumberOf(std::string_view port);

// `port` as given, or the one the window stored when absent, at `baudRate`.
PortResolution resolvePort(const std::optional<std::string>& port, int baudRate,
                           const platform::PortNames& ports,
                           const platform::SettingsStore& settings);
// COM `number` (below 1: COM1) at `baudRate`, as the window's port list names it.
PortResolution resolveComPort(int number, int baudRate, const platform::PortNames& ports);

// What the tool says of an error, on the command line and in the window's tooltip: "COM3: no
// device is mapped to it", "COM3 was not opened: ...", "--port: there is no COM0" ...
std::string portErrorText(const PortResolution& resolution);

}  // namespace orven::session
