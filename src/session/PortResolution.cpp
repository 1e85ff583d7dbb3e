/*
 * Turns a port text, or the stored selection when there is none, into a device path, baud rate and
 * name, or an error. resolvePort() sorts the cases: a number goes through resolveComPort() and the
 * port mapping, while other text is kept as a path, and checked if it is a network URL.
 * portErrorText() words the outcome from the fields filled along with the error.
 */
#include "session/PortResolution.h"

#include <variant>

#include "session/NetworkUrl.h"
#include "session/Selections.h"
#include "text/Conversions.h"

namespace orven::session {

std::optional<int> comNumberOf(std::string_view port) {
  if (port.size() > 3 && (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
      (port[2] == 'M' || port[2] == 'm')) {
    port.remove_prefix(3);
  }
  // "COM" alone keeps its letters and so counts as a path. The limit of six digits keeps the sum
  // below within an int: "COM0012" gives 12, "COM1234567" is a path.
  if (port.empty() || port.size() > 6 ||
      port.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int number = 0;
  for (const char digit : port) {
    number = number * 10 + (digit - '0');
  }
  return number;
}

PortResolution resolveComPort(int number, int baudRate, const platform::PortNames& ports) {
  PortResolution resolution;
  resolution.target.portNumber = number < 1 ? 1 : number;
  resolution.target.settings.baudRate = baudRate < 0 ? 0 : baudRate;
  resolution.target.path = ports.devicePath(resolution.target.portNumber);
  resolution.name = "COM" + text::integerToText(resolution.target.portNumber);
  // The failure is asked for after devicePath() and tested before the empty path, so a mapping
  // that could not be read is not reported as unmapped.
  if ((resolution.storeFailure = ports.lastFailure())) {
    resolution.error = PortError::MappingUnreadable;
  } else if (resolution.target.path.empty()) {
    resolution.error = PortError::Unmapped;
  }
  return resolution;
}

PortResolution resolvePort(const std::optional<std::string>& port, int baudRate,
                           const platform::PortNames& ports,
                           const platform::SettingsStore& settings) {
  std::optional<int> number;
  if (port) {
    number = comNumberOf(*port);
  } else {
    const std::optional<int> index = storedSelection(settings, kComPortPath, kComPortChoices);
    PortResolution stored;
    if ((stored.storeFailure = settings.lastFailure())) {
      stored.error = PortError::SettingsUnreadable;
      return stored;
    }
    if (!index || *index < 0) {
      stored.error = PortError::NoneStored;
      return stored;
    }
    number = selectedNumber(*index);
  }
  // Without a number the port was given, as the branch for an absent one has returned or set a
  // number; so *port is valid here.
  if (!number) {
    PortResolution path;
    path.target.portNumber = 0;
    path.target.path = *port;
    path.target.settings.baudRate = baudRate;
    path.name = *port;
    if (isNetworkPort(*port)) {
      const std::variant<NetworkUrl, std::string> url = parseNetworkUrl(*port);
      if (const std::string* why = std::get_if<std::string>(&url)) {
        path.error = PortError::BadNetworkPort;
        path.networkError = *why;
      }
    }
    return path;
  }
  // Caught here because resolveComPort() would turn 0 into COM1.
  if (*number < 1) {
    PortResolution com0;
    com0.error = PortError::NoCom0;
    return com0;
  }
  return resolveComPort(*number, baudRate, ports);
}

std::string portErrorText(const PortResolution& resolution) {
  const int number = resolution.target.portNumber;
  switch (resolution.error) {
    case PortError::NoneStored:
      return "no port given and none stored by the window: use --port";
    case PortError::SettingsUnreadable:
      // The functions above set storeFailure together with this error and with MappingUnreadable,
      // which is what allows the dereference.
      return settingsReadFailureText(*resolution.storeFailure);
    case PortError::NoCom0:
      return "--port: there is no COM0";
    case PortError::MappingUnreadable:
      return "COM" + text::integerToText(number) +
             " was not opened: " + settingsReadFailureText(*resolution.storeFailure);
    case PortError::Unmapped:
      return unmappedPortText(number);
    case PortError::BadNetworkPort:
      return "--port " + resolution.name + ": " + resolution.networkError;
    case PortError::None:
      break;
  }
  return {};
}

}  // namespace orven::session
