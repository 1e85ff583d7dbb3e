#pragma once
// Which program holds a serial device, as the lock folders and /proc tell it; the device is never
// opened. The serial port list asks this for every device it lists, an open that found the
// device busy for the one it tried.
//
// A device is Held when a lock file LCK..<name> in a lock folder holds the pid (ASCII, or a
// binary int, as older programs write it) of a live process, or when a process of <proc> has a
// descriptor open on it (the lowest pid is named where several have). A stale lock (its pid
// gone, or no pid at all) holds nothing. When a lock or a process's descriptors cannot be read
// and nothing says Held, its use is Unknown; otherwise it is Free.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialPortList.h"

namespace orven::platform::posix {

// Where the lock files and the processes are; tests point these at a tree of their own.
struct HolderRoots {
  std::vector<std::string> lockFolders = {"/var/lock", "/run/lock"};
  std::string proc = "/proc";
};

// What a device is known by.
struct DeviceNames {
  std::vector<std::string> lockNames;  // the names its lock file may carry (LCK..<name>)
  std::vector<std::string> paths;      // the paths a descriptor on it may show in /proc
};

// The names of the device at `path`: a lock file is named after the device as its holder opened
// it, the link or the node, and a descriptor shows the node's path (or the path itself where it
// cannot be resolved).
DeviceNames deviceNames(std::string_view path);

struct DeviceHolding {
  PortUse use = PortUse::Unknown;
  std::string holder;  // with Held: "minicom (pid 4711)", or "pid 4711" when /proc has no name
};

// The holding of each of `devices`, in their order; /proc is read once for all of them.
std::vector<DeviceHolding> findHolders(std::span<const DeviceNames> devices,
                                       const HolderRoots& roots = {});

}  // namespace orven::platform::posix
