#pragma once
// How a COM port number becomes a device path on a system that names its serial devices
// differently (Linux): a configured mapping wins, otherwise the usual driver names are tried.

#include <functional>
#include <optional>
#include <string>

namespace orven::platform {

// Looks up a configured device path for a mapping key ("COM3"); nullopt when the key is not set.
using MappedPathLookup = std::function<std::optional<std::string>(const std::string& key)>;
// Tells whether a device path exists.
using PathExists = std::function<bool(const std::string& path)>;

// COM n is the path mapped to the key "COM<n>" when the key is set: any path, existing or not,
// and the empty path when the key is set to nothing, so that the port names no device rather
// than another one. Otherwise it is the first existing one of /dev/ttyUSB<n-1>,
// /dev/ttyACM<n-1> and /dev/ttyS<n-1>; when none exists, /dev/ttyUSB<n-1>, so that opening it
// fails.
std::string comPortDevicePath(int comNumber, const MappedPathLookup& mapped,
                              const PathExists& exists);

}  // namespace orven::platform
